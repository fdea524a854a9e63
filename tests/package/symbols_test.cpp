// The static libraries keep every symbol of ours inside namespace
// chiextract, so that a program linking them with its own fft, Parameters
// or globals meets no clash. Each library's defined symbols are read with
// nm in their mangled form and told apart by their outermost scope; the
// offenders are printed demangled, with the object file that defines them.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Where a symbol belongs: inside namespace chiextract; not ours (the
// standard library, the runtime, the compiler, the header-only libraries
// compiled in); or ours outside the namespace.
enum class Scope { inside, not_ours, outside };

// Namespaces of the header-only libraries compiled in: their instantiations
// are in our libraries without being ours.
constexpr std::array<std::string_view, 6> kForeignNamespaces = {"nlohmann", "httplib", "CLI",
                                                                "pybind11", "Eigen", "boost"};

// The anonymous namespace at global scope: ours, though its name is reserved.
constexpr std::string_view kAnonymous = "_GLOBAL__N_1";

// The identifier of a <source-name> (<length> <identifier>) at the start of
// `m`; empty when there is none.
std::string_view source_name(std::string_view m) {
  std::size_t digits = 0, length = 0;
  while (digits < m.size() && m[digits] >= '0' && m[digits] <= '9')
    length = length * 10 + static_cast<std::size_t>(m[digits++] - '0');
  if (digits == 0 || digits + length > m.size()) return {};
  return m.substr(digits, length);
}

// St std::, Sa std::allocator, Sb std::basic_string, Ss std::string,
// Si std::istream, So std::ostream, Sd std::iostream.
bool std_abbreviation(std::string_view m) {
  return m.size() >= 2 && m[0] == 'S' && std::string_view("tabsiod").find(m[1]) != std::string_view::npos;
}

// The scope a name at global scope gives: ours inside or outside, or, for
// an identifier the language reserves to the implementation (a leading
// underscore at global scope: __gnu_cxx, __pstl, __gthread_*, the
// compiler's initialisers and sanitizer records), not ours.
Scope scope_of_first_name(std::string_view id) {
  if (id == "chiextract") return Scope::inside;
  if (id == kAnonymous) return Scope::outside;
  if (id.starts_with('_')) return Scope::not_ours;
  for (const std::string_view f : kForeignNamespaces)
    if (id == f) return Scope::not_ours;
  return Scope::outside;
}

// The scope of a <name>: nested (N [qualifiers] prefix ... E), local to a
// function (Z encoding E entity: the function's scope), std, or global (a
// source name, an operator, or L for internal linkage).
Scope scope_of_name(std::string_view m) {
  if (m.starts_with('Z')) return scope_of_name(m.substr(1));
  if (m.starts_with('N')) {
    m.remove_prefix(1);
    while (!m.empty() && std::string_view("rVK").find(m[0]) != std::string_view::npos) m.remove_prefix(1);
    if (!m.empty() && (m[0] == 'R' || m[0] == 'O')) m.remove_prefix(1);
    if (std_abbreviation(m)) return Scope::not_ours;
    const std::string_view id = source_name(m);
    return id.empty() ? Scope::outside : scope_of_first_name(id);
  }
  if (std_abbreviation(m)) return Scope::not_ours;
  // The allocation functions (operator new and delete) are the runtime's,
  // their placement forms inline in <new>.
  for (const std::string_view allocation : {"nw", "na", "dl", "da"})
    if (m.starts_with(allocation)) return Scope::not_ours;
  if (m.starts_with('L')) m.remove_prefix(1);  // internal linkage
  const std::string_view id = source_name(m);
  return id.empty() ? Scope::outside : scope_of_first_name(id);  // operators: outside
}

// The scope of the <type> of a vtable, typeinfo or VTT: a class's by its
// name; pointers, references and qualifiers by what they point to; builtin,
// function and array types belong to the runtime.
Scope scope_of_type(std::string_view m) {
  while (!m.empty() && std::string_view("PRORKVr").find(m[0]) != std::string_view::npos)
    m.remove_prefix(1);
  if (m.empty()) return Scope::outside;
  if (m[0] == 'N' || m[0] == 'Z' || m[0] == 'S' || (m[0] >= '0' && m[0] <= '9')) return scope_of_name(m);
  return Scope::not_ours;
}

// `m` after a thunk's <call-offset>: h <offset> _ or v <offset> _ <offset> _.
std::string_view after_call_offset(std::string_view m) {
  const int parts = m.starts_with('h') ? 1 : m.starts_with('v') ? 2 : 0;
  if (parts == 0) return {};
  for (int i = 0; i < parts; ++i) {
    const std::size_t end = m.find('_');
    if (end == std::string_view::npos) return {};
    m.remove_prefix(end + 1);
  }
  return m;
}

Scope scope_of_symbol(std::string_view symbol) {
  // Assembler labels and the personality routine's reference.
  if (symbol.starts_with('.') || symbol.starts_with("DW.ref.")) return Scope::not_ours;
  if (!symbol.starts_with("_Z"))  // C linkage or a global variable
    return symbol.starts_with('_') ? Scope::not_ours : Scope::outside;
  const std::string_view m = symbol.substr(2);
  for (const std::string_view table : {"TV", "TI", "TS", "TT", "TC"})
    if (m.starts_with(table)) return scope_of_type(m.substr(2));
  for (const std::string_view entity : {"TH", "TW", "GV", "GR"})
    if (m.starts_with(entity)) return scope_of_name(m.substr(2));
  if (m.starts_with("Th") || m.starts_with("Tv")) return scope_of_name(after_call_offset(m.substr(1)));
  if (m.starts_with("Tc")) return scope_of_name(after_call_offset(after_call_offset(m.substr(2))));
  return scope_of_name(m);
}

std::string demangled(const std::string& symbol) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : symbol;
}

struct Symbol {
  std::string object;  // "lib.a[member.o]"
  std::string name;    // mangled
};

// The defined symbols of a static library, as `nm -A -P --defined-only`
// lists them ("lib.a[member.o]: name type value size"). Fails the test when
// nm cannot run or lists nothing.
std::vector<Symbol> defined_symbols(const std::string& library) {
  const std::string command = std::string(CHIEXTRACT_NM) + " -A -P --defined-only '" + library + "'";
  std::vector<Symbol> symbols;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return symbols;
  }
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      const std::size_t end = line.find(' ', colon + 2);
      symbols.push_back({line.substr(0, colon), line.substr(colon + 2, end - colon - 2)});
    }
    line.clear();
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  EXPECT_FALSE(symbols.empty()) << command << " listed no symbol";
  return symbols;
}

std::vector<std::string> built_libraries() {
  std::vector<std::string> out;
  const std::string_view all = CHIEXTRACT_STATIC_LIBRARIES;
  for (std::size_t start = 0; start <= all.size();) {
    const std::size_t end = std::min(all.find(',', start), all.size());
    if (end > start) out.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct ScopeCase {
  const char* symbol;
  Scope scope;
  const char* what;
};

TEST(SymbolScope, ToldByTheOutermostScopeOfTheMangledName) {
  const ScopeCase cases[] = {
      {"_ZN10chiextract6detail3fftESt4spanIfLm18446744073709551615EE", Scope::inside, "a function in detail"},
      {"_ZNK10chiextract9Reduction7consoleB5cxx11Ev", Scope::inside, "a const member function"},
      {"_ZN10chiextract12_GLOBAL__N_19kInMemoryE", Scope::inside, "the anonymous namespace inside"},
      {"_ZN10chiextractL6kTableE", Scope::inside, "internal linkage inside"},
      {"_ZZN10chiextract6detail3fooEvE5table", Scope::inside, "a local static of our function"},
      {"_ZGVZN10chiextract6detail3fooEvE5table", Scope::inside, "its guard variable"},
      {"_ZTVN10chiextract7RefusalE", Scope::inside, "our class's vtable"},
      {"_ZTIZN10chiextract4listEvEUlvE_", Scope::inside, "the typeinfo of our lambda"},
      {"_ZThn16_N10chiextract5batch4TaskD1Ev", Scope::inside, "a thunk to our destructor"},
      {"_ZTv0_n24_N10chiextract5batch4TaskD0Ev", Scope::inside, "a virtual thunk"},
      {"_ZN10chiextract6detail3fooEv.constprop.0", Scope::inside, "a clone of our function"},
      {"_ZNSt6vectorIN10chiextract4PassESaIS1_EE17_M_realloc_insertIJRKS1_EEEvN9__gnu_cxx17__normal_"
       "iteratorIPS1_S3_EEDpOT_",
       Scope::not_ours, "std's template of our type"},
      {"_ZSt4copyIPKfPfET0_T_S4_S3_", Scope::not_ours, "a std function template"},
      {"_ZTVNSt6thread11_State_implIiEE", Scope::not_ours, "a std class's vtable"},
      {"_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4findEPKcmm", Scope::not_ours, "std const member"},
      {"_ZN8nlohmann16json_abi_v3_11_26detail9exceptionD2Ev", Scope::not_ours, "a header-only library"},
      {"_ZN9__gnu_cxx13new_allocatorIcE8allocateEmPKv", Scope::not_ours, "the library's extensions"},
      {"_Z41__static_initialization_and_destruction_0ii", Scope::not_ours, "the compiler's initialiser"},
      {"_GLOBAL__sub_I_fft.cpp", Scope::not_ours, "a static initialiser"},
      {"DW.ref.__gxx_personality_v0", Scope::not_ours, "the personality routine's reference"},
      {".LC0", Scope::not_ours, "an assembler label"},
      {"_ZTIPKc", Scope::not_ours, "a builtin type's typeinfo"},
      {"_ZN6__pstl9execution2v1L3seqE", Scope::not_ours, "the parallel algorithms' policies"},
      {"_ZL21__gthread_mutex_unlockP15pthread_mutex_t", Scope::not_ours, "the threads layer's inline"},
      {"_ZnwmPv", Scope::not_ours, "placement operator new"},
      {"_ZdlPvS_", Scope::not_ours, "placement operator delete"},
      {"_sub_I_00099_1", Scope::not_ours, "a sanitizer's module constructor"},
      {"__odr_asan._ZN10chiextract6detail14kChiNormalisedE", Scope::not_ours, "a sanitizer's record"},
      {"__tcf_0", Scope::not_ours, "a static's destructor"},
      {"_Z3fftSt4spanIfLm18446744073709551615EE", Scope::outside, "a global function"},
      {"_Z10blank_textILm16EESt5arrayIcXT_EEv", Scope::outside, "a global template returning std::array"},
      {"_ZN10ParametersC2Ev", Scope::outside, "a global class's member"},
      {"_ZTI10Parameters", Scope::outside, "a global class's typeinfo"},
      {"_ZTIPK10Parameters", Scope::outside, "the typeinfo of a pointer to it"},
      {"_ZN5batch8read_csvESt17basic_string_viewIcSt11char_traitsIcEES3_", Scope::outside,
       "a namespace of ours at global scope"},
      {"_ZN12_GLOBAL__N_18trimmingEv", Scope::outside, "the anonymous namespace at global scope"},
      {"_ZL6kTable", Scope::outside, "internal linkage at global scope"},
      {"_ZZ3foovE5table", Scope::outside, "a local static of a global function"},
      {"_ZGVZ3foovE5table", Scope::outside, "its guard variable"},
      {"_ZlsRSoRKN10chiextract4PassE", Scope::outside, "a global operator on our type"},
      {"_Z3foov.cold", Scope::outside, "the cold part of a global function"},
      {"kTitleLength", Scope::outside, "a global variable"},
      {"LLVMFuzzerTestOneInput", Scope::outside, "a C function"},
  };
  for (const ScopeCase& c : cases)
    EXPECT_EQ(scope_of_symbol(c.symbol), c.scope) << c.what << ": " << c.symbol;
}

TEST(Libraries, DefineNoSymbolOfOursOutsideNamespaceChiextract) {
  const std::vector<std::string> libraries = built_libraries();
  ASSERT_FALSE(libraries.empty());
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    std::size_t inside = 0;
    std::string offenders;
    for (const Symbol& s : defined_symbols(library)) {
      const Scope scope = scope_of_symbol(s.name);
      if (scope == Scope::inside) ++inside;
      if (scope == Scope::outside) offenders += "  " + s.object + ": " + demangled(s.name) + "\n";
    }
    EXPECT_GT(inside, 0u) << "no symbol inside namespace chiextract: not one of our libraries?";
    EXPECT_TRUE(offenders.empty()) << "symbols outside namespace chiextract:\n" << offenders;
  }
}

}  // namespace
