/*
 * Picks the candidate with the fewest typing slips from a given word and words it as a hint. Each
 * candidate is measured twice, in lower case and as written; the first measure decides and the
 * second settles ties. The key variants run the same search over the settings list.
 */
#include "host/suggestion.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "host/settings_catalog.h"

namespace kavro_host {

namespace {

std::string lower_case(std::string_view text) {
  std::string lower(text);
  // The cast is needed because std::tolower is undefined for negative values other than EOF, which
  // a plain char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Edits (insertion, deletion, substitution, swap of neighbours) from a to b.
std::size_t slip_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b; the edges
  // are pure deletions or insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // From "ab" to "ba" this gives 1, where two substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::size_t plausible_slips(std::string_view word) {
  if (word.size() <= 4) return 1;
  if (word.size() <= 8) return 2;
  return 3;
}

}  // namespace

std::optional<std::string_view> close_word(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::string lower_word = lower_case(word);
  std::optional<std::string_view> best;
  std::size_t best_folded = static_cast<std::size_t>(-1), best_exact = best_folded;
  for (const std::string_view candidate : candidates) {
    const std::size_t folded = slip_distance(lower_word, lower_case(candidate));
    const std::size_t exact = slip_distance(word, candidate);
    // When both distances tie, the earlier candidate stays.
    if (folded < best_folded || (folded == best_folded && exact < best_exact)) {
      best = candidate;
      best_folded = folded;
      best_exact = exact;
    }
  }
  // The limit applies to the lower-case distance, so a word wrong only in case is always close
  // enough.
  if (!best || best_folded > plausible_slips(word)) return std::nullopt;
  return best;
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& candidates) {
  const std::optional<std::string_view> close = close_word(word, candidates);
  return close ? " (did you mean \"" + std::string(*close) + "\"?)" : std::string();
}

std::string did_you_mean_key(std::string_view key) {
  const std::optional<std::string_view> close = close_key(key);
  return close ? " (did you mean \"" + std::string(*close) + "\"?)" : std::string();
}

// The result outlives the local vector, as it views the key's own characters.
std::optional<std::string_view> close_key(std::string_view key) {
  std::vector<std::string_view> keys;
  for (const Setting& setting : all_settings()) keys.push_back(setting.key);
  return close_word(key, keys);
}

}  // namespace kavro_host
