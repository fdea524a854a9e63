// The Athena project reader: both forms, compressed or not, LF or CR LF,
// the literal syntax of the Perl form, and the refusals of damaged files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/athena/gzip.hpp"
#include "readers/athena/perl_form.hpp"
#include "readers/athena/project.hpp"

namespace chiextract::beamline::athena {
namespace {

using testing::HasSubstr;

// Two mu(E) groups as old Athena 0.8 wrote them, a chi(k) group, and the
// top-level statements that follow the groups.
constexpr char kAthena08[] = R"(# Athena project file -- Athena version 0.8.056
# This file created at 10:20:30 on 12 July, 2008
# -------------------------------------------------------------------------

$old_group = 'cu_foil';
@args = ('label', 'Cu foil', 'bkg_e0', '8979.0', 'bkg_eshift', '-1.5', 'is_xmu', 1, 'is_chi', 0,
         'bkg_pre1', '-150', 'titles', ['first', "second\tline"], 'note', 'it\'s \\ ok', 'stan', undef);
@x  = ('8900.0', '8979.25', '9100.5');
@y  = ('0.10', '0.55', 1.25e0);
@i0 = ('1', '2', '3');
[record]   # create object and set arrays in slots

$old_group = 'cu_chi';
@args = ('label', 'Cu chi', 'is_chi', '1', 'is_xmu', '0');
@x  = (2.0, 2.05);
@y  = (0.01, -0.02);
[record]   # create object and set arrays in slots

$old_group = 'cu_foil';
@args = ('label', 'Cu foil', 'is_xmu', '1', 'is_bkg', '1');
@x  = ('8900.0', '8901.0');
@y  = ('0.2', '0.3');
[record]

@journal = ('line one', 'line two');
%lcf_data = ();
@plot_features = ('bkg_e0', 'yes', 'k_w', '2');
1;


# Local Variables:
# truncate-lines: t
# End:
)";

// One group as Demeter 0.9 writes it: every value quoted, hashes in the
// top-level lines.
constexpr char kDemeter09[] = R"(# Athena project file -- Demeter version 0.9.26
# This file created at 2019-02-12T10:23:42
# Using Demeter 0.9.26 with perl 5.026002
# -------------------------------------------------------------------------

@journal = ();

$old_group = 'ebdtv';
@args = ('bkg_e0','7112.0','bkg_eshift','0','bkg_nor1','150','bkg_nor2','800','bkg_pre1','-200','bkg_pre2','-30',
'datatype','xanes','fft_kmax','12','fft_kmin','3','is_xanes','1','label','Fe xanes');
@x = ('7000','7112','7300');
@y = ('0.01','0.5','1.0');
@signal = ('3','4','5');
[record]   # create object and set arrays in slots

%plot_features = ('e_mu' => 'm', 'nested' => {'a' => [1, [2, {'b' => 3}]]});
1;
)";

// The JSON form, with a label that two groups share and a repeated id.
constexpr char kJson[] = R"({
"_____header1": "# Athena project file -- Demeter version 0.9.26",
"_____journal": ["a", "b"],
"_____order": ["aaaaa", "bbbbb"],
"aaaaa": {"args": {"label": "Ni foil", "bkg_e0": 8333.5, "bkg_eshift": "2", "is_xmu": 1, "flag": true},
          "x": [8300, 8333.5, 8400.25], "y": ["0.1", 0.4, 0.9], "i0": [1, 2, 3]},
"bbbbb": {"args": {"label": "Ni foil", "is_xmu": "1", "stan": null}, "x": [1, 2], "y": [3, 4]},
"bbbbb": {"args": {"label": "again", "is_diff": "1"}, "x": [1], "y": [3]}
})";

// Puts a CR before each LF, so the input must hold LF endings alone: a CR already there would end
// up doubled. "a\nb" grows from 3 bytes to 4.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string text_of(const Value& v) { return v.text; }

// Reads one text in four encodings and expects the same groups from each, so neither the CRs nor
// the compression may leak into values, line numbers or the header.
TEST(AthenaProject, OldAthenaGroupsInFileOrderInEveryEncoding) {
  const std::string lf = kAthena08;
  // The fourth variant converts the line ends before compressing, so the CR LF pairs appear only
  // once the reader has inflated the bytes.
  const std::string variants[] = {lf, with_crlf(lf), gzip(lf), gzip(with_crlf(lf))};
  for (const std::string& bytes : variants) {
    SCOPED_TRACE(testing::Message() << "compressed " << is_gzip(bytes) << ", size " << bytes.size());
    ASSERT_TRUE(looks_like_project(bytes));
    const Project p = read_project(bytes);
    EXPECT_EQ(p.form, ProjectForm::perl);
    EXPECT_EQ(p.compressed, is_gzip(bytes));
    // Only the comment lines at the top count as header. The comments behind [record] and the
    // Local Variables block at the end of the text must not add to the three.
    ASSERT_EQ(p.header.size(), 3u);
    EXPECT_EQ(p.header[0], "# Athena project file -- Athena version 0.8.056");
    ASSERT_EQ(p.groups.size(), 3u);

    const Group& foil = p.groups[0];
    EXPECT_EQ(foil.number, 1);
    // The line of the group's $old_group statement, counted from 1: three header lines and a blank
    // one come before it. A CR LF pair has to count as one line end for this to hold in the CR LF
    // variants.
    EXPECT_EQ(foil.line, 5);
    EXPECT_EQ(foil.id, "cu_foil");
    EXPECT_EQ(foil.label, "Cu foil");
    EXPECT_EQ(foil.kind, GroupKind::mu);
    EXPECT_EQ(foil.x, (std::vector<double>{8900.0, 8979.25, 9100.5}));
    // The last y is written unquoted as 1.25e0 among quoted numbers, so one array may mix both
    // spellings and still give plain doubles.
    EXPECT_EQ(foil.y, (std::vector<double>{0.10, 0.55, 1.25}));
    EXPECT_EQ(foil.e0(), 8979.0);
    EXPECT_EQ(foil.eshift(), -1.5);
    ASSERT_NE(foil.arg("is_xmu"), nullptr);
    EXPECT_EQ(foil.arg("is_xmu")->kind, Value::Kind::number);   // as stored: unquoted
    EXPECT_EQ(foil.arg("bkg_pre1")->kind, Value::Kind::string);  // as stored: quoted
    const Value* titles = foil.arg("titles");
    ASSERT_NE(titles, nullptr);
    ASSERT_EQ(titles->items.size(), 2u);
    EXPECT_EQ(titles->bracket, '[');
    // The file text holds a backslash and a t inside double quotes, which Perl reads as a tab. Had
    // the string been single-quoted, the two characters would have stayed as they are.
    EXPECT_EQ(text_of(titles->items[1]), "second\tline");
    EXPECT_EQ(foil.arg("note")->text, "it's \\ ok");
    EXPECT_EQ(foil.arg("stan")->kind, Value::Kind::undef);

    EXPECT_EQ(p.groups[1].kind, GroupKind::chi);
    EXPECT_EQ(p.groups[1].line, 13);
    // The same id and label again: a second group, kept, and of kind other
    // by its is_bkg flag.
    EXPECT_EQ(p.groups[2].id, "cu_foil");
    EXPECT_EQ(p.groups[2].label, "Cu foil");
    EXPECT_EQ(p.groups[2].kind, GroupKind::other);
    EXPECT_EQ(p.groups[2].number, 3);
  }
}

// The statements around the group must be parsed without becoming groups: an empty @journal before
// it, and after it a %plot_features whose hashes and lists nest in each other. The group's @args
// also runs over two lines, and its extra @signal array must do no harm.
TEST(AthenaProject, DemeterGroupWithHashesAround) {
  const Project p = read_project(kDemeter09);
  ASSERT_EQ(p.groups.size(), 1u);
  const Group& g = p.groups[0];
  EXPECT_EQ(g.label, "Fe xanes");
  EXPECT_EQ(g.kind, GroupKind::xanes);
  EXPECT_EQ(g.e0(), 7112.0);
  EXPECT_EQ(g.eshift(), 0.0);
  // The value is stored as the quoted string '800', so number_arg has to convert the text rather
  // than ask for a value of number kind.
  EXPECT_EQ(g.number_arg("bkg_nor2"), 800.0);
  EXPECT_EQ(g.x.back(), 7300.0);
}

// The JSON text names bbbbb twice. A parser that keeps one value per name would drop a group, so
// the count of three shows that both are kept, although _____order lists only two ids.
TEST(AthenaProject, JsonFormKeepsRepeatedNamesAndTypes) {
  for (const std::string& bytes : {std::string(kJson), gzip(with_crlf(kJson))}) {
    const Project p = read_project(bytes);
    EXPECT_EQ(p.form, ProjectForm::json);
    ASSERT_EQ(p.header.size(), 1u);
    ASSERT_EQ(p.groups.size(), 3u);
    const Group& a = p.groups[0];
    EXPECT_EQ(a.id, "aaaaa");
    EXPECT_EQ(a.label, "Ni foil");
    EXPECT_EQ(a.kind, GroupKind::mu);
    EXPECT_EQ(a.e0(), 8333.5);
    EXPECT_EQ(a.eshift(), 2.0);
    // Kinds follow the JSON types: 8333.5 without quotes is a number, while "2" stays a string,
    // even though eshift() turns it into 2.0.
    EXPECT_EQ(a.arg("bkg_e0")->kind, Value::Kind::number);
    EXPECT_EQ(a.arg("bkg_eshift")->kind, Value::Kind::string);
    // A JSON true is stored with the text 1, the way the Perl form writes a set flag, so flags can
    // be compared alike in both forms.
    EXPECT_EQ(a.arg("flag")->text, "1");
    EXPECT_EQ(a.x, (std::vector<double>{8300, 8333.5, 8400.25}));
    EXPECT_EQ(a.y, (std::vector<double>{0.1, 0.4, 0.9}));
    EXPECT_EQ(p.groups[1].label, "Ni foil");
    // A JSON null maps to the same kind as Perl's undef.
    EXPECT_EQ(p.groups[1].arg("stan")->kind, Value::Kind::undef);
    EXPECT_EQ(p.groups[2].id, "bbbbb");
    EXPECT_EQ(p.groups[2].kind, GroupKind::other);
  }
}

// One @args body, spliced as Perl text into a minimal group, and the kind it must give.
struct KindCase {
  const char* args;
  GroupKind kind;
};

TEST(AthenaProject, KindFromTheFlags) {
  // The rows fix which flag wins when several are set: is_chi and is_xanes win over is_xmu, while
  // is_diff turns even a chi group into other. A flag stored as '0' counts as not set, so is_bkg
  // '0' leaves mu, but an explicit is_xmu '0' gives other. Without flags, datatype decides.
  const KindCase cases[] = {
      {"'is_xmu','1'", GroupKind::mu},
      {"", GroupKind::mu},  // no flags: mu(E), as Athena imports data
      {"'is_xmu','0'", GroupKind::other},
      {"'is_xmu','1','is_xanes','1'", GroupKind::xanes},
      {"'is_xmu','1','is_chi','1'", GroupKind::chi},
      {"'is_chi','1','is_diff','1'", GroupKind::other},
      {"'is_xmu','1','is_xmudat','1'", GroupKind::other},
      {"'is_xmu','1','is_proj','1'", GroupKind::mu},  // from another project: data as they were
      {"'is_xmu','1','is_nor','1'", GroupKind::mu},   // normalised already
      {"'is_xmu','1','is_pixel','1'", GroupKind::other},
      {"'is_xmu','1','is_rsp','1'", GroupKind::other},
      {"'is_xmu','1','is_bkg','0'", GroupKind::mu},
      {"'datatype','chi'", GroupKind::chi},
      {"'datatype','xanes'", GroupKind::xanes},
      {"'datatype','detector'", GroupKind::other},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.args);
    // The rest of the group is the least that reads without a refusal: an id, x and y of equal
    // length, and [record]. The empty case becomes @args = (), an empty list, which is allowed.
    const std::string text = std::string("$old_group = 'g';\n@args = (") + c.args +
                             ");\n@x = (1, 2);\n@y = (3, 4);\n[record]\n";
    EXPECT_EQ(read_project(text).groups.at(0).kind, c.kind);
  }
}

// Drives the statement parser directly, below the level of groups, since read_project would hide
// how each literal was stored.
TEST(PerlForm, LiteralsAsWritten) {
  std::vector<PerlStatement> got;
  // The comment after the first statement holds a lone quote. Were comments not skipped, that
  // quote would open a string and swallow the statements that follow.
  read_perl_statements("$a = \"q\\\"\\n\\$x\";  # comment 'x\n@b = (1, -2.5e3, .5, +4, bare, undef, [], {k => 'v'},);\n"
                       "1;\n%h = ('a' => ('b', 'c'));\n",
                       [&](PerlStatement&& s) { got.push_back(std::move(s)); });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].sigil, '$');
  EXPECT_EQ(got[0].value.text, "q\"\n$x");
  const Value& b = got[1].value;
  EXPECT_EQ(got[1].line, 2);
  // Eight items although a comma follows the last one: a trailing comma adds no empty item.
  ASSERT_EQ(b.items.size(), 8u);
  EXPECT_EQ(b.items[1].text, "-2.5e3");
  EXPECT_EQ(b.items[1].number(), -2500.0);
  EXPECT_EQ(b.items[2].number(), 0.5);
  EXPECT_EQ(b.items[3].number(), 4.0);
  // A bareword becomes a string like a quoted one; undef alone gets a kind of its own.
  EXPECT_EQ(b.items[4].kind, Value::Kind::string);
  EXPECT_EQ(b.items[5].kind, Value::Kind::undef);
  EXPECT_EQ(b.items[6].bracket, '[');
  EXPECT_TRUE(b.items[7].is_hash());
  // A hash is kept as a flat list of keys and values in turn, so {k => 'v'} holds two items.
  EXPECT_EQ(b.items[7].items.size(), 2u);
  EXPECT_EQ(got[2].name, "h");
  EXPECT_EQ(got[2].line, 4);
  // Perl would flatten the inner list and see three items. The parser keeps it as one nested item,
  // so there are two: 'a' and the list of 'b' and 'c'.
  EXPECT_EQ(got[2].value.items.size(), 2u);
}

// Builds a gzip stream of zeros without ever holding them all: the same 1 MiB buffer is fed again
// and again. The size is rounded up to whole MiB, so 300 MiB takes 300 passes, and a total of 0
// gives an empty string.
std::string deflated_zeros(std::size_t total) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  // The zeroed z_stream selects zlib's default allocator.
  EXPECT_EQ(deflateInit2(&s, 1, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  std::vector<unsigned char> buf(std::size_t{1} << 16);
  for (std::size_t done = 0; done < total; done += zeros.size()) {
    const bool last = done + zeros.size() >= total;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = static_cast<uInt>(zeros.size());
    // A full output buffer means deflate may still hold data back, so it is called again until it
    // leaves room. Only then is the input used up and next_in free to be set again.
    do {
      s.next_out = buf.data();
      s.avail_out = static_cast<uInt>(buf.size());
      // Z_FINISH goes with the last MiB alone, so the whole stream is a single gzip member.
      deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - s.avail_out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  return out;
}

// A damaged input and a part of the message its refusal must carry. The bytes are a std::string
// because gzip data may hold NUL bytes, which would cut a C string short.
struct HostileCase {
  const char* what;
  std::string bytes;
  const char* message;
};

TEST(AthenaProject, DamagedFilesAreRefusedNamingWhere) {
  const std::string good = kAthena08;
  const std::string packed = gzip(good);
  // A million open brackets would exhaust the stack of a recursive parser that had no limit. Both
  // forms must stop at the same depth of 64 and refuse.
  const std::string deep_perl = "$old_group = 'g';\n@args = " + std::string(1000000, '(') + ";\n";
  const std::string deep_json = "{\"g\": {\"args\": " + std::string(1000000, '[') + "}}";
  // Messages count lines, groups and items from 1, so 'abc' in ('1', 'abc') is item 2. A group is
  // named by its label if it has one, else by its id: Cu in one case, g in others. Dropping the
  // last 4 bytes of a gzip file leaves the data whole but cuts the length field from the trailer,
  // which must still be refused.
  const HostileCase cases[] = {
      {"truncated gzip", packed.substr(0, packed.size() / 2), "ends early"},
      {"gzip without its trailer", packed.substr(0, packed.size() - 4), "ends early"},
      {"damaged gzip", packed.substr(0, 10) + std::string(40, 'x'), "damaged"},
      {"gzip bomb", deflated_zeros(std::size_t{300} << 20), "inflates past 256 MiB"},
      {"unbalanced bracket", "$old_group = 'g';\n@args = ('a', 'b';\n", "line 2: the '(' opened here is never closed"},
      {"wrong closing bracket", "@args = ('a', ['b');\n", "line 1: ')' closes the '[' opened at line 1"},
      {"closing nothing", "@x = 1);\n", "';' expected after the value of @x"},
      {"nesting 10^6 deep", deep_perl, "line 2: lists nested more than 64 deep"},
      {"JSON nesting 10^6 deep", deep_json, "lists nested more than 64 deep"},
      {"quote never closed", "$old_group = 'g;\n@x = (1);\n", "line 1: the quote ' opened here is never closed"},
      {"x not numbers", "$old_group = 'g';\n@args = ('label', 'Cu');\n@x = ('1', 'abc');\n@y = (1, 2);\n[record]\n",
       "group 1 (Cu): item 2 of its x (abc) is not a finite number"},
      {"y holds a NaN", "$old_group = 'g';\n@x = (1);\n@y = ('nan');\n[record]\n", "item 1 of its y"},
      {"x and y differ", "$old_group = 'g';\n@x = (1, 2, 3);\n@y = (1, 2);\n[record]\n",
       "group 1 (g): its x and y differ in length (3 and 2 values)"},
      {"no x", "$old_group = 'g';\n@y = (1, 2);\n[record]\n", "group 1 (g): it holds no x"},
      {"no [record]", "$old_group = 'g';\n@x = (1);\n@y = (1);\n", "the file ends inside it"},
      {"odd args", "$old_group = 'g';\n@args = ('label');\n@x = (1);\n@y = (1);\n[record]\n", "odd number"},
      {"no groups", "# Athena project file -- Athena version 0.8.0\n1;\n", "holds no group"},
      {"JSON cut", std::string(kJson).substr(0, 200), "not valid JSON"},
      {"JSON group not an object", "{\"g\": [1, 2]}", "group 1 (g): it is not a JSON object"},
      {"JSON array", "[1, 2]", "not an object of groups"},
      {"JSON x and y differ", "{\"g\": {\"x\": [1, 2], \"y\": [1]}}", "differ in length"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The call is wrapped in a lambda because the matcher invokes it itself. It passes only for a
    // ProjectError, so an exception of another type fails the case whatever its text.
    EXPECT_THAT([&] { read_project(c.bytes); }, testing::ThrowsMessage<ProjectError>(HasSubstr(c.message)));
  }
}

// The gzip format allows members to follow one another, so the inflater must go on after the first
// trailer instead of taking it for the end.
TEST(Gzip, SeveralMembersInARowAreOneText) {
  EXPECT_EQ(gunzip(gzip("first ") + gzip("second")), "first second");
}

}  // namespace
}  // namespace chiextract::beamline::athena

namespace chiextract::beamline::athena {
namespace {

// A file that can't be opened gives an empty string, not an error, so callers must check for
// emptiness to tell a missing fixture from a bad one.
std::string file_bytes(const std::string& name) {
  std::ifstream in(std::string(ATHENA_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FixtureCase {
  const char* file;
  ProjectForm form;
  bool compressed;
  std::vector<std::string> labels;
  std::vector<GroupKind> kinds;
  double e0, eshift;  // of the first group
  // Zero means that the sizes and values of x and y are not compared for this file.
  std::size_t points;
  double first_x, first_y;  // its first energy and mu, as the raw file holds them
};

// The fixtures written by make_projects.py (one by Larch's own writer) from
// the raw files: the first group's numbers are the raw file's.
TEST(AthenaProject, FixturesOfEveryWriter) {
  const FixtureCase cases[] = {
      {"cu_ni_athena08.prj", ProjectForm::perl, false, {"Cu foil 10K", "Ni foil", "Cu chi", "Ni foil"},
       {GroupKind::mu, GroupKind::mu, GroupKind::chi, GroupKind::other}, 8977.58, 0.5, 612, 8786.204, 1.013661},
      {"feo_demeter.prj", ProjectForm::perl, true, {"FeO rt", "FeO edge 'xanes'"},
       {GroupKind::mu, GroupKind::xanes}, 7122.93, -1.25, 0, 0, 0},
      {"ni_json.prj", ProjectForm::json, true, {"Ni", "Ni"}, {GroupKind::mu, GroupKind::mu}, 8331.5, 0, 0, 0, 0},
      {"larch_cu.prj", ProjectForm::perl, true, {"cu_10k.xmu"}, {GroupKind::mu}, 8977.58, 0, 612, 8786.204,
       1.013661},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = file_bytes(c.file);
    ASSERT_FALSE(bytes.empty());
    const Project p = read_project(bytes);
    EXPECT_EQ(p.form, c.form);
    EXPECT_EQ(p.compressed, c.compressed);
    // Must stop the test on a mismatch, since the loop below indexes p.groups by the number of
    // labels.
    ASSERT_EQ(p.groups.size(), c.labels.size());
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(p.groups[i].label, c.labels[i]);
      EXPECT_EQ(p.groups[i].kind, c.kinds[i]);
    }
    // Compared exactly: the decimal text in the file must convert to the same double as the
    // literal in the table.
    EXPECT_EQ(p.groups[0].e0(), c.e0);
    EXPECT_EQ(p.groups[0].eshift(), c.eshift);
    if (c.points == 0) continue;
    EXPECT_EQ(p.groups[0].x.size(), c.points);
    EXPECT_EQ(p.groups[0].x[0], c.first_x);
    EXPECT_EQ(p.groups[0].y[0], c.first_y);
  }
}

}  // namespace
}  // namespace chiextract::beamline::athena
