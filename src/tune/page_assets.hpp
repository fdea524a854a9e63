#pragma once
// The page's files, built into the program from src/tune/page/ so that the
// server reads nothing but the paths it was given.
#include <string_view>

namespace chiextract::tune {

std::string_view page_html();    // index.html; "{{TOKEN}}" stands for the session's token
std::string_view page_script();  // tune.js
std::string_view page_style();   // tune.css

}  // namespace chiextract::tune
