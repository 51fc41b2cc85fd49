// Repairs for outlines drafted by the CLI's offline stub extraction, which has no language model:
// a placeholder product name and requirement titles cut off after a filler word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace corvane {

// a, an, or, of, to, on, in, at, by, as, the, and, for, with (ASCII lower case, exact).
bool is_title_stop_word(std::string_view word);

// The first alphanumeric run of at least 5 bytes that starts with A-Z and ends in "Desk" or "Hub".
std::optional<std::string> derive_product_name(std::string_view text);

// A short title made from a requirement's shall sentence.
std::string derive_title(std::string_view shall);

// Replaces a placeholder product name (and its tagline) with one found in `requirements` or the
// outline's vision, and re-derives titles that end in a stop word from their shall sentence.
void clean_stub_outline(Json& outline, std::string_view requirements);

}  // namespace corvane
