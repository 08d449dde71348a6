// File-name masks of the search windows: "*", "?" and bracketed sets, matched on characters.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A compiled mask. Matching ignores letter case (Unicode case folding) and works on characters,
// not bytes, so "?" matches one "х" whatever its UTF-8 length. "*" matches any run of characters
// (also none), "?" exactly one, "[a-f]" one character of the set and "[!a-f]" one outside it;
// every other character stands for itself. A mask ending in ".*" also takes names without a dot,
// as the system's own dialogs do: "*.*" is every file, "read*.*" takes "README".
class WildcardMask {
public:
    // Compiles a UTF-8 mask; empty when the mask cannot be used (an unclosed "[").
    static std::optional<WildcardMask> Compile(const std::string& mask);

    // True when the whole UTF-8 `name` matches the mask.
    bool Matches(const std::string& name) const;

private:
    enum class TokenKind { Literal, AnyOne, AnyRun, Set };
    struct Range {
        char32_t first = 0;
        char32_t last = 0;
    };
    struct Token {
        TokenKind kind = TokenKind::Literal;
        char32_t character = 0; // Literal, folded
        bool negated = false;   // Set
        std::vector<Range> ranges;
    };

    bool TokenAccepts(const Token& token, char32_t folded) const;
    // True when `text` matches the first `tokenCount` tokens.
    bool MatchesTokens(const std::u32string& text, std::size_t tokenCount) const;

    std::vector<Token> m_tokens;
    bool m_dotStarTail = false; // the mask ends in ".*"
};
