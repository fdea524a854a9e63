#!/usr/bin/env bash
# Writes the seed corpus of the fuzz harnesses from the bundled example, the
# end-to-end data, the raw beamline files and hand-made cases. Seeds are named seed_*; the script
# leaves every other file alone: regression_* (findings, kept once fixed)
# and found_* (inputs the fuzzer found that reach a path no seed reaches).
#
#   tests/fuzz/corpus/free_format/  the bytes of one file (PARFILE or spectrum)
#   tests/fuzz/corpus/whole_run/    mode byte, [repeat byte,] PARFILE, 0xFF,
#                                   spectrum (see whole_run_fuzz.cpp)
#   tests/fuzz/corpus/run_folder/   the files of a run folder separated by 0x1E
#                                   (see run_folder_fuzz.cpp)
#   tests/fuzz/corpus/prep/         mode byte, raw beamline file (see prep_fuzz.cpp)
#   tests/fuzz/corpus/scanlog/         the bytes of a scan-log file (see scanlog_fuzz.cpp)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
ff="$root/tests/fuzz/corpus/free_format"
wr="$root/tests/fuzz/corpus/whole_run"
golden="$root/tests/e2e/data/golden"
feo="$root/examples/feo/feo.dat"
cu="$golden/cu10k_search/cu10k.dat"
ks="$golden/kscale_search/kscale.dat"
rf="$root/tests/fuzz/corpus/run_folder"
mkdir -p "$ff" "$wr" "$rf"
rm -f "$ff"/seed_* "$wr"/seed_* "$rf"/seed_*

# The title and every n-th point after it.
thin() { awk -v n="$2" 'NR == 1 || (NR - 2) % n == 0' "$1"; }
# The title and the first n points.
head_points() { head -n $(($2 + 1)) "$1"; }
# 1001 complete points: one more than a spectrum may hold.
too_many_points() { printf "'too many'\n"; for i in $(seq 0 1000); do printf '%d 1\n' "$i"; done; }

# --- free_format: PARFILEs ---------------------------------------------------
cp "$root/examples/feo/PARFILE" "$ff/seed_parfile_feo"
cp "$golden/feo_fixed/PARFILE" "$ff/seed_parfile_feo_fixed"
cp "$golden/cu10k_search/PARFILE" "$ff/seed_parfile_cu10k"
cp "$golden/kscale_search/PARFILE" "$ff/seed_parfile_kscale_two_lines"
printf "'feo.dat'\r\n30 850\r\n50 800\r\n0.5 2 0\r\n" >"$ff/seed_parfile_crlf"
printf "'feo.dat'\t30\t850\t50\t800\t0.5\t2\t0\n" >"$ff/seed_parfile_tabs"
printf "'feo.dat'\n30\n850\n50\n800\n0.5\n2\n0\n" >"$ff/seed_parfile_one_per_line"
printf "'feo.dat' 30 850 50 800 0.5 2 0" >"$ff/seed_parfile_no_final_lf"
printf "'feo.dat 30 850 50 800 0.5 2 0\n" >"$ff/seed_parfile_missing_apostrophe"
printf "feo.dat 30 850 50 800 0.5 2 0\n" >"$ff/seed_parfile_unquoted_name"
printf "'it''s a very long file name.dat' 2*30 850 2*50.5 2 0\n" >"$ff/seed_parfile_repeats"
printf "'feo.dat' 30 850 3* 2 0.3\n" >"$ff/seed_parfile_null_repeat"
printf "'feo.dat',30,,850 , 50,800,,\n,2,0\n" >"$ff/seed_parfile_commas_nulls"
printf "'feo.dat' 30 850 /\n50 800 0.5 2 0\n" >"$ff/seed_parfile_slash"
printf "'feo.dat' 30 850 50 800 0.5 2\n" >"$ff/seed_parfile_seven_values"
printf "'feo.dat' 1E40 850 50 800 0.5 2 0\n" >"$ff/seed_parfile_1e40"
printf "'feo.dat' 30 850 50 800 0.5 2 1D39\n" >"$ff/seed_parfile_s_1d39"
printf "'feo.dat' 30 850 50 800 0.5 2.0 0\n" >"$ff/seed_parfile_kpower_2.0"
printf "'feo.dat' 30 850 50 800 0.5 2147483648 0\n" >"$ff/seed_parfile_kpower_beyond_int32"
printf "'feo.dat' 30 850 50 800 0.5 -2147483648 -1\n" >"$ff/seed_parfile_s_negative"
printf "'feo.dat' 3.0e+1 8.5D2 5e1 .8E3 +.5 +2 1e-50\n" >"$ff/seed_parfile_exponents"
printf "'feo.dat' NaN Inf 1.0x twelve - . 0\n" >"$ff/seed_parfile_not_numbers"
printf "'' 30 850 50 800 0.5 2 0\n" >"$ff/seed_parfile_blank_name"
printf "0* 'x'\n" >"$ff/seed_parfile_zero_repeat"
: >"$ff/seed_empty"
printf '\n\n \t \r\n' >"$ff/seed_blank_lines"
printf '\x00\xff\xfe\x01\x27\x80\x7f\n\x1b[0m\x00\x27\x27\x27' >"$ff/seed_binary_junk"

# --- free_format: spectra ----------------------------------------------------
head_points "$feo" 40 >"$ff/seed_spectrum_feo_40"
cp "$feo" "$ff/seed_spectrum_feo_full"
head_points "$cu" 30 | sed 's/$/\r/' >"$ff/seed_spectrum_cu10k_30_crlf"
head_points "$ks" 30 >"$ff/seed_spectrum_kscale_30"
printf "'title ''quoted'' text' ignored after\n1 2 3\n4\n5\n6, 7\n8" >"$ff/seed_spectrum_split_points"
printf "'no closing apostrophe\n1 2\n" >"$ff/seed_spectrum_missing_apostrophe"
printf "untitled\n1 2\n" >"$ff/seed_spectrum_unquoted_title"
printf "'tabs'\n1\t2\n\t3\t4\t\n" >"$ff/seed_spectrum_tabs"
printf "'overflow'\n1 2\n3 1E40\n" >"$ff/seed_spectrum_1e40"
printf "'nulls'\n,5\n6,\n2*7\n" >"$ff/seed_spectrum_nulls"
too_many_points >"$ff/seed_spectrum_1001_points"

# --- whole_run ---------------------------------------------------------------
# whole MODE PARFILE-TEXT [SPECTRUM-FILE]: one seed on standard output.
whole() {
  printf "\\x$1"
  printf '%b' "$2"
  printf '\xff'
  if [ $# -ge 3 ]; then cat "$3"; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
thin "$feo" 3 >"$tmp/feo3"
thin "$cu" 4 >"$tmp/cu4"
thin "$ks" 2 >"$tmp/ks2"
sed 's/$/\r/' "$tmp/feo3" >"$tmp/feo3crlf"
sed 's/ \+/\t/g' "$tmp/ks2" >"$tmp/ks2tabs"
sed "1s/'\$//" "$tmp/feo3" >"$tmp/feo3noapos"
too_many_points >"$tmp/many"
printf "'two points'\n100 1\n900 2\n" >"$tmp/two"
printf "'one point'\n100 1\n" >"$tmp/one"
printf "'equal first pair'\n0 1\n0 2\n900 3\n" >"$tmp/equal"
printf "'zero absorption'\n" >"$tmp/zero"; for e in $(seq 0 20 980); do printf '%d 0\n' "$e" >>"$tmp/zero"; done
printf "'backwards'\n" >"$tmp/back"; for e in 0 100 200 150 300 400 500 600 700 800 900 1000; do printf '%d %d.5\n' "$e" "$e" >>"$tmp/back"; done
printf '\x00\x01\x27\x80\n\x7f\xfe' >"$tmp/junk"
printf "'title with a CR\r inside'\n225 1\n990 2\n" >"$tmp/crtitle"

p_fixed="'s.dat' 30 850 50 800 0.5 2 0.3\n"
p_search="'s.dat' 30 850 50 800 0.5 2 0\n"
whole 00 "$p_search" "$feo" >"$wr/seed_feo_search_full"
whole 01 "$p_fixed" "$feo" >"$wr/seed_feo_fixed_full_norm"
whole 00 "$p_fixed" "$tmp/feo3" >"$wr/seed_feo_fixed_thin"
whole 01 "$p_search" "$tmp/feo3" >"$wr/seed_feo_search_thin_norm"
whole 00 "'s.dat' 30 1200 50 1150 0.6 2 0\n" "$tmp/cu4" >"$wr/seed_cu10k_search_thin"
whole 01 "'s.dat'\n2.5 14.0 3.0 13.5 0.5 3 0\n" "$tmp/ks2" >"$wr/seed_kscale_search_norm"
whole 00 "'s.dat' 2.5 14.0 3.0 13.5 0.5 3 0.01\n" "$tmp/ks2tabs" >"$wr/seed_kscale_fixed_tabs"
whole 00 "'s.dat'\r\n30 850 50 800 0.5 2 0.3\r\n" "$tmp/feo3crlf" >"$wr/seed_crlf"
whole 00 "'s.dat' 30 850 50 800 0.5 2 -1\n" "$tmp/feo3" >"$wr/seed_s_negative"
whole 00 "'s.dat' 30 850 50 800 0.5 2.0 0.3\n" "$tmp/feo3" >"$wr/seed_kpower_2.0"
whole 00 "'s.dat' 30 850 50 800 1E40 2 0.3\n" "$tmp/feo3" >"$wr/seed_flat_1e40"
whole 00 "'s.dat' 30 850 800 50 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_window_out_of_order"
whole 00 "'s.dat' 30 850 0 800 0.5 -1 0.3\n" "$tmp/feo3" >"$wr/seed_kpower_negative"
whole 00 "'s.dat' 30 31 50 800 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_range_too_short"
whole 00 "'s.dat 30 850 50 800 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_parfile_missing_apostrophe"
whole 00 "$p_fixed" "$tmp/feo3noapos" >"$wr/seed_title_missing_apostrophe"
whole 08 "'' 30 850 50 800 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_blank_name_argument"
whole 10 "'' 30 850 50 800 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_blank_name_keyboard"
whole 00 "'' 30 850 50 800 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_blank_name_no_answer"
whole 02 "$p_fixed" "$tmp/feo3" >"$wr/seed_parfile_directory"
whole 04 "$p_fixed" >"$wr/seed_spectrum_directory"
whole 20 "$p_fixed" "$tmp/feo3" >"$wr/seed_no_parfile"
whole 00 "'other.dat' 30 850 50 800 0.5 2 0.3\n" "$tmp/feo3" >"$wr/seed_spectrum_missing"
whole 00 "'HISTORY.DAT' 30 850 50 800 0.5 2 0.3\n" >"$wr/seed_spectrum_is_the_log"
whole 00 "$p_fixed" >"$wr/seed_spectrum_empty"
whole 00 "" "$tmp/feo3" >"$wr/seed_parfile_empty"
whole 00 "$p_fixed" "$tmp/junk" >"$wr/seed_spectrum_binary_junk"
whole 00 "$p_fixed" "$tmp/one" >"$wr/seed_one_point"
whole 00 "$p_fixed" "$tmp/two" >"$wr/seed_two_points"
whole 00 "$p_fixed" "$tmp/equal" >"$wr/seed_equal_first_pair"
whole 01 "$p_fixed" "$tmp/zero" >"$wr/seed_norm_zero_background"
whole 00 "$p_fixed" "$tmp/back" >"$wr/seed_backwards"
whole 00 "$p_fixed" "$tmp/many" >"$wr/seed_1001_points"
# A title with a CR inside its apostrophes: the CR is part of the title and
# so of every table header.
whole 00 "'s.dat' 30 82/\n" "$tmp/crtitle" >"$wr/seed_title_holds_cr"
# Blocked output (mode bit 6 alone): byte 1 picks the name a directory takes:
# 0 HISTORY.DAT, 1 FT.DAT, 2 CHI.DAT, 3 CHIKN.DAT, 4 BGR.DAT, 5 FT.DAT.part,
# 6 CHI.DAT.part, 7 CHIKN.DAT.part, 8 BGR.DAT.part.
blocked() { printf "\\x40\\x$1"; printf '%b' "$p_fixed"; printf '\xff'; cat "$tmp/feo3"; }
blocked 00 >"$wr/seed_blocked_history"
blocked 01 >"$wr/seed_blocked_ft"
blocked 03 >"$wr/seed_blocked_chikn"
blocked 08 >"$wr/seed_blocked_bgr_part"
# Repeat mode (mode bits 6 and 7): byte 1 is log2 of the copies of the body.
{ printf '\xc0\x0a'; printf '%b' "$p_fixed"; printf "\xff'T'\n1 2\n"; } >"$wr/seed_repeat_1024_points"
{ printf '\xc0\x14'; printf '%b' "$p_fixed"; printf "\xff'T'\n\n"; } >"$wr/seed_repeat_million_lines"

# --- run_folder: finished runs of the golden cases, and broken ones ----------
# folder DIR [PARFILE]: the tables and the log of DIR, then PARFILE.
folder() {
  local f
  for f in FT.DAT CHI.DAT CHIKN.DAT BGR.DAT HISTORY.DAT; do cat "$1/$f"; printf '\x1e'; done
  [ $# -lt 2 ] || cat "$2"
}
folder "$golden/feo_fixed/expected/chiextract" "$golden/feo_fixed/PARFILE" >"$rf/seed_feo_fixed"
folder "$golden/cu10k_search/expected/chiextract_norm" >"$rf/seed_cu10k_search_norm"
folder "$golden/kscale_search/expected/chiextract" "$golden/kscale_search/PARFILE" >"$rf/seed_kscale_search"
head -c 3000 "$rf/seed_feo_fixed" >"$rf/seed_ft_only_cut"
{ head -n 1 "$golden/feo_fixed/expected/chiextract/FT.DAT"; printf '\x1e'; } >"$rf/seed_header_only"
{ folder "$golden/feo_fixed/expected/chiextract" | sed '5s/ [^ ]*$//'; } >"$rf/seed_short_row"

# --- prep: mode byte, then a raw beamline file (see prep_fuzz.cpp) -----------
pr="$root/tests/fuzz/corpus/prep"
raw="$root/tests/data/raw"
mkdir -p "$pr"
rm -f "$pr"/seed_*
prep() { printf "\\x$1"; shift; if [ $# -gt 0 ]; then cat "$@"; else cat; fi; }
prep 00 "$raw/feo_rt1.xdi" >"$pr/seed_xdi_mutrans"
prep 00 "$raw/ni_metal_rt.xdi" >"$pr/seed_xdi_stated_edge"
prep 04 "$raw/pt_metal_rt.xdi" >"$pr/seed_xdi_trans"
prep 06 "$raw/cu_romanglass.xdi" >"$pr/seed_xdi_mufluor"
prep 00 "$raw/cu_romanglass.xdi" >"$pr/seed_xdi_default_channel_of_noise"
prep 00 "$raw/APS10BM_2019.dat" >"$pr/seed_columns_example_tried"
prep 03 "$raw/cu_10k.xmu" >"$pr/seed_columns_mu"
prep 05 "$raw/NSLS8ID_2019.dat" >"$pr/seed_columns_fluo_negative_polarity"
prep 07 "$raw/APS10BM_2019.dat" >"$pr/seed_quick_scan_binned"
prep 0d "$raw/NSLS8ID_2019.dat" >"$pr/seed_raw_mu"
prep 20 "$raw/feo_rt1.xdi" >"$pr/seed_overrides_reduced"
prep 40 "$raw/feo_rt1.xdi" >"$pr/seed_parfile_blocked"
prep 80 "$raw/feo_rt1.xdi" >"$pr/seed_user_parfile_kept"
prep 01 "$root/tests/data/scanlog/mno2_zap.txt" >"$pr/seed_scanlog_kev_mon_ion1"
prep 01 "$root/tests/data/scanlog/pt_scans.txt" >"$pr/seed_scanlog_scans"
# One group of an Athena project (its header and that group), prepared as
# its owner normalised it: range ends as Larch takes them; mu normalised
# already whose E0 lies below its first point.
athena_group() { sed -n "1,5p;/^\$old_group = '$2';/,/^\[record\]/p" "$1"; echo "1;"; }
athena_group "$root/tests/data/athena/athena_ends.prj" ends2 | prep 00 >"$pr/seed_athena_range_ends_of_larch"
athena_group "$root/tests/data/athena/athena_ends.prj" ends4 | prep 00 >"$pr/seed_athena_normalised_e0_below"
# Hand-made column files: a synthetic edge at 7112 eV.
edge() {  # edge FORMAT [SCALE]: rows of energy, i0, it, if1, if2 by awk's printf FORMAT
  awk -v f="$1" -v s="${2:-1}" 'BEGIN {
    for (x = -150; x <= 800; x += (x < -20 ? 5 : (x < 30 ? 0.5 : 4))) {
      mu = 0.3 - 0.0002 * x + 0.5 + atan2(x, 1.5) / 3.14159265 + (x > 0 ? 0.05 * sin(0.2 * x) : 0)
      i0 = 100000; it = i0 * exp(-mu)
      printf f "\n", (7112 + x) / s, i0, it, 0.004 * i0 * mu, 0.006 * i0 * mu
    } }'
}
{ echo "# energy i0 it if1 if2"; edge "%.4f %.3f %.3f %.4f %.4f"; } | prep 01 >"$pr/seed_columns_trans"
{ echo "# energy i0 it if1 if2"; edge "%.4f %.3f %.3f %.4f %.4f"; } | prep 02 >"$pr/seed_columns_fluo_sum"
{ echo "energy, i0, it"; edge "%.4f, %.3f, %.3f"; } | prep 01 >"$pr/seed_columns_commas"
{ echo "Gains= 8 7 10"; echo "8 7 10"; echo "energy i0 it"; edge "%.4f %.3f %.3f"; } | prep 01 >"$pr/seed_numbers_in_header"
{ echo "; energy i0 it"; edge "%.7f %.3f %.3f" 1000; } | prep 01 >"$pr/seed_kev"
{ echo "! energy i0 it"; edge "%.6E %.6E %.6E" | tr E D; } | prep 01 >"$pr/seed_d_exponents"
{ printf "# XDI/1.0\n# Column.1: energy eV\n# Column.2: i0\n# Column.3: itrans\n# Scan.edge_energy: 7112\n# ///\n# synthetic\n#---\n"
  edge "%.4f %.3f %.3f"; } | prep 00 >"$pr/seed_xdi_i0_itrans"
{ printf "# XDI/1.0\n# Column.1: angle degrees\n# Column.2: i0\n# Column.3: itrans\n# Mono.d_spacing: 3.13555\n#---\n"
  edge "%.4f %.3f %.3f" | awk '{ printf "%.7f %s %s\n", atan2(12398.4198 / (2 * 3.13555 * $1), sqrt(1 - (12398.4198 / (2 * 3.13555 * $1))^2)) * 180 / 3.14159265358979, $2, $3 }'; } |
  prep 00 >"$pr/seed_xdi_degrees"
{ echo "% theta i0 it"; edge "%.4f %.3f %.3f"; } | prep 11 >"$pr/seed_degrees_option"
{ echo "# energy i0 it"; edge "%.4f %.3f %.3f" | sed '40s/.*/7100 100000 nan/'; } | prep 01 >"$pr/seed_nan_row"
{ echo "# energy i0 it"; edge "%.4f %.3f %.3f" | sed '40s/ [0-9.]*$/ 0/'; } | prep 01 >"$pr/seed_zero_count"
{ echo "# energy i0 it"; edge "%.4f %.3f %.3f" | sed '50s/.*/7101 1 2 3/'; } | prep 01 >"$pr/seed_row_of_four"
{ echo "# energy i0 it"; edge "%.4f %.3f %.3f" | sort -r; edge "%.4f %.3f %.3f" | sed -n 1,5p; } | prep 01 >"$pr/seed_descending_equal_energies"
{ echo "# energy i0 it"; edge "%.4f %.3f %.3f" | tr '\n' '\r' | sed 's/\r/\r\n/g'; } | prep 01 >"$pr/seed_crlf"
printf '# only a header\n' | prep 01 >"$pr/seed_no_data"
printf '' | prep 00 >"$pr/seed_empty"
printf '\x00\xff\xfe junk \x01\n1 2\n\xef\xbb\xbf3 4\n' | prep 01 >"$pr/seed_binary_junk"

# --- hdf5: mode byte, a small HDF5 file made with h5py (see make_hdf5_seeds.py)
/usr/bin/python3 "$root/tests/fuzz/make_hdf5_seeds.py" "$root/tests/fuzz/corpus/hdf5"

# --- scanlog: the bytes of a scan-log file (see scanlog_fuzz.cpp) -----------------------
sp="$root/tests/fuzz/corpus/scanlog"
spec_data="$root/tests/data/scanlog"
mkdir -p "$sp"
rm -f "$sp"/seed_*
cp "$spec_data/pt_scans.txt" "$sp/seed_pt_scans"
head -n 400 "$spec_data/mno2_zap.txt" >"$sp/seed_zap_kev_cut"
# Prepared from the second column over the third: a transmission edge.
scanlog_edge() { awk 'BEGIN { for (i = 0; i < 120; i++) { e = 8900 + 5 * i; printf "%d 100000 %.3f\n", e, 100000 * exp(-(e > 8980 ? 2 : 1)) } }'; }
{ printf '#F x\n#C Cu foil\n\n#S 1  ascan  en 8900 9495 119 1\n#N 3\n#L Energy  I0  Counter 27\n'; scanlog_edge; } >"$sp/seed_one_scan"
{ printf '#S 1 x\n#N 3\n#L E  I0  I1\n'; scanlog_edge | sed '50s/ [0-9.]*$//'; } >"$sp/seed_row_shorter_than_n"
{ printf '#S 1 x\r\n#N 3\r\n#L E  I0  I1\r\n#@MCA 16C\r\n'; scanlog_edge | sed 's/$/\r/; 20s/$/\n@A 1 2 \\\r\n 3 4\r/'; } >"$sp/seed_crlf_mca"
printf '#S 1 x\n#N 999999999\n#L a  b\n#S 2 y\n#N 2\n#L a  b\n1 2\n#S z\n#L a\n1\n' >"$sp/seed_bad_counts"
printf '#S 1 x\n#N 2\n#L a  b\n@A 1 2 \\\n 3 \\\n 4 \\\n' >"$sp/seed_mca_never_ends"
printf '#S 1 x\n#L a a  b b  c\n1 2 3\n#S 1 x\n#L a  a\n1 nan\n' >"$sp/seed_repeats_nan"
