// UTF-8 and Unicode text helpers. Every function that takes text expects valid UTF-8 unless it
// says otherwise; decode_utf8_lossy makes any bytes valid.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Bytes as UTF-8, each maximal invalid subpart replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Unicode White_Space trimming. The views are parts of the text they are given.
std::string_view trimmed(std::string_view text);
std::string_view trimmed_end(std::string_view text);
std::string trim(std::string_view text);
void trim_in_place(std::string& text);

// Words separated by runs of Unicode White_Space.
std::vector<std::string> split_whitespace(std::string_view text);

// Full Unicode case mappings (root locale), Final_Sigma included.
std::string to_lower(std::string_view text);
// The first character fully upper-cased (ß becomes SS).
std::string upper_first(std::string_view text);
std::string ascii_lower(std::string_view text);

bool contains(std::string_view haystack, std::string_view needle);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// Code points of valid UTF-8 text, for rules that look at characters.
std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view points);

bool is_white_space(char32_t c);
// Unicode Alphabetic or numeric (general category N*).
bool is_alphanumeric(char32_t c);
// Any general category but the C* ones (controls, format, surrogates, private use, unassigned).
bool is_printable(char32_t c);

// Strips characters that are not alphanumeric from both ends.
std::string strip_non_alphanumeric(std::string_view text);

}  // namespace corvane
