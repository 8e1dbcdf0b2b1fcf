// The host's wildcard patterns, as used in selection filters and by
// acutWcMatch:
//   #  one digit            @  one letter          .  one character that is
//   ?  any one character    *  any run (also none)    neither letter nor digit
//   [abc] [a-z]  one of     [~abc]  none of        `x  x taken literally
//   ~ at the start of an alternative: everything it does not match
//   ,  separates alternatives (a match of any one is a match)
// Letters are compared ignoring case.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace kanhost {

bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

// A pattern parsed once, for matching many texts (selection filters).
class WildcardPattern {
public:
    explicit WildcardPattern(std::wstring_view pattern);
    ~WildcardPattern();
    WildcardPattern(WildcardPattern&&) noexcept;
    WildcardPattern& operator=(WildcardPattern&&) noexcept;
    bool match(std::wstring_view text) const;

private:
    struct Alternative;
    std::vector<Alternative> alts_;
};

} // namespace kanhost
