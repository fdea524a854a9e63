// report.html of a batch of the bundled examples, opened in headless
// Chromium: the DOM after its script ran, and a screenshot.
#include "batch_support.hpp"

namespace batch_e2e {
namespace {

std::string chromium() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (fs::exists(p)) return p;
  return {};
}

// ImageMagick's convert, Debian's own when it is there.
std::string convert() { return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

// The output of a shell command.
std::string output_of(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(BatchReport, LoadsInABrowserWithOneRowPerSpectrum) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (.ci/run installs it)";
  const Series s;
  const Scratch& dir = s.dir;
  ASSERT_EQ(run(dir, kBatch, {"--quiet", "-o", "out", "--list", "series/series.csv"}).status, 1);
  const std::size_t spectra = 12, refused = 2;
  const std::string page = dir.read("out/report.html");
  EXPECT_FALSE(contains(page, "http:") || contains(page, "https:") || contains(page, " src="))
      << "the page must fetch nothing";

  const std::string chrome = shell_quote(browser) + " --headless --disable-gpu --no-sandbox " +
                             "--user-data-dir=" + shell_quote((dir.base() / "chrome").string()) +
                             " --window-size=1280,1000 ";
  const std::string url = shell_quote("file://" + fs::absolute(dir.file("out/report.html")).string());
  const std::string dom = output_of("timeout 120 " + chrome + "--dump-dom " + url + " 2>/dev/null");
  const std::size_t body = dom.find("<tbody>");
  ASSERT_NE(body, std::string::npos) << dom.substr(0, 2000);
  const std::string rows = dom.substr(body, dom.find("</tbody>") - body);
  EXPECT_EQ(static_cast<std::size_t>(count_of(rows, "<tr")), spectra);
  EXPECT_EQ(count_of(rows, "class=\"refused"), static_cast<int>(refused));
  EXPECT_EQ(count_of(rows, "<svg class=\"thumb\""), static_cast<int>(spectra - refused));
  // The script ran: it counts the rows it shows.
  EXPECT_TRUE(contains(dom, std::to_string(spectra) + " of " + std::to_string(spectra) + " rows shown"));

  // A link may ask for a filter: report.html#show=refused shows those rows.
  const std::string refused_only =
      output_of("timeout 120 " + chrome + "--dump-dom " + shell_quote("file://" + fs::absolute(dir.file("out/report.html")).string() + "#show=refused") + " 2>/dev/null");
  EXPECT_TRUE(contains(refused_only, std::to_string(refused) + " of " + std::to_string(spectra) + " rows shown"));
  EXPECT_EQ(count_of(refused_only, "display: none"), static_cast<int>(spectra - refused));

  const fs::path shot = dir.base() / "report.png";
  output_of("timeout 120 " + chrome + "--screenshot=" + shell_quote(shot.string()) + " " + url +
            " >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_EQ(output_of(convert() + " " + shell_quote(shot.string()) + " -format '%w %h' info:"), "1280 1000");
  // Not blank: the whole page, and the first trend figure's plot area, hold
  // many colours (text, lines, dots), not a plain background.
  const int page_colours = std::stoi(output_of(convert() + " " + shell_quote(shot.string()) + " -format %k info:"));
  EXPECT_GT(page_colours, 50);
  const int trend_colours = std::stoi(
      output_of(convert() + " " + shell_quote(shot.string()) + " -crop 380x120+80+100 -format %k info:"));
  EXPECT_GT(trend_colours, 10);
}

}  // namespace
}  // namespace batch_e2e
