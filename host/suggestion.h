// "Did you mean": the known word a mistyped one was most probably meant to
// be, offered only when it is close. A far-off guess ("did you mean
// \"dm\"?" for "colour") misleads more than it helps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro_host {

// The candidate closest to `word`, ignoring case first and then counting
// it, with a swap of two neighbouring characters as one slip; nothing when
// even the closest needs more edits than a word of that length plausibly
// suffers (1 up to four characters, 2 up to eight, 3 beyond).
std::optional<std::string_view> close_word(std::string_view word, const std::vector<std::string_view>& candidates);

// The same over every setting's key.
std::optional<std::string_view> close_key(std::string_view key);

// What a message adds for a mistyped word: " (did you mean "WORD"?)" with
// the closest candidate, or nothing when none is close.
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates);
std::string did_you_mean_key(std::string_view key);

}  // namespace kavro_host
