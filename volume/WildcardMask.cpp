// Wildcard masks matched character by character, letter case ignored.
#include "volume/WildcardMask.h"

#include <QChar>
#include <QList>
#include <QString>

namespace {

// ASCII letters are folded directly; every other code point goes through Qt's Unicode case
// folding.
char32_t FoldCase(char32_t codePoint) {
    if (codePoint < 0x80)
        return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + ('a' - 'A') : codePoint;
    return QChar::toCaseFolded(codePoint);
}

// The case-folded code points of UTF-8 `text`; a malformed sequence becomes U+FFFD.
std::u32string FoldedCodePoints(const std::string& text) {
    const QList<uint> codePoints =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    std::u32string out;
    out.reserve(static_cast<std::size_t>(codePoints.size()));
    for (const uint codePoint : codePoints)
        out.push_back(FoldCase(codePoint));
    return out;
}

} // namespace

std::optional<WildcardMask> WildcardMask::Compile(const std::string& mask) {
    // The mask is folded here and each name is folded in Matches, so letter case is ignored on
    // both sides.
    const std::u32string folded = FoldedCodePoints(mask);
    WildcardMask compiled;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        Token token;
        switch (folded[i]) {
        case U'*':
            token.kind = TokenKind::AnyRun;
            break;
        case U'?':
            token.kind = TokenKind::AnyOne;
            break;
        case U'[': {
            token.kind = TokenKind::Set;
            std::size_t j = i + 1;
            if (j < folded.size() && folded[j] == U'!') {
                token.negated = true;
                ++j;
            }
            while (j < folded.size() && folded[j] != U']') {
                Range range{folded[j], folded[j]};
                // A '-' right before ']' or at the end is a plain character: "[a-]" holds 'a' and
                // '-'. A ']' straight after "[" or "[!" closes an empty set, so "[]" accepts
                // nothing and "[!]" accepts any one character.
                if (j + 2 < folded.size() && folded[j + 1] == U'-' && folded[j + 2] != U']') {
                    range.last = folded[j + 2];
                    j += 2;
                }
                token.ranges.push_back(range);
                ++j;
            }
            // A mask with an unclosed "[" does not compile at all.
            if (j >= folded.size())
                return std::nullopt; // no closing bracket
            i = j;
            break;
        }
        default:
            token.kind = TokenKind::Literal;
            token.character = folded[i];
        }
        compiled.m_tokens.push_back(std::move(token));
    }
    const auto& tokens = compiled.m_tokens;
    // Marks masks ending in ".*", such as "*.*", for the dotless-name case in Matches.
    compiled.m_dotStarTail = tokens.size() >= 2 && tokens.back().kind == TokenKind::AnyRun &&
                             tokens[tokens.size() - 2].kind == TokenKind::Literal &&
                             tokens[tokens.size() - 2].character == U'.';
    return compiled;
}

bool WildcardMask::TokenAccepts(const Token& token, char32_t folded) const {
    switch (token.kind) {
    case TokenKind::Literal:
        return token.character == folded;
    case TokenKind::AnyOne:
        return true;
    case TokenKind::Set: {
        bool inSet = false;
        for (const Range& range : token.ranges)
            inSet = inSet || (folded >= range.first && folded <= range.last);
        // The test against `negated` flips the result for "[!...]" sets.
        return inSet != token.negated;
    }
    case TokenKind::AnyRun:
        // A star is never tested here; MatchesTokens handles it before calling.
        break;
    }
    return false;
}

bool WildcardMask::Matches(const std::string& name) const {
    const std::u32string text = FoldedCodePoints(name);
    if (MatchesTokens(text, m_tokens.size()))
        return true;
    // A mask ending in ".*" also matches a name with no dot at all by dropping those two tokens.
    // For example, "*.*" matches "README" through "*" alone.
    return m_dotStarTail && text.find(U'.') == std::u32string::npos &&
           MatchesTokens(text, m_tokens.size() - 2);
}

bool WildcardMask::MatchesTokens(const std::u32string& text, std::size_t tokenCount) const {
    constexpr std::size_t kNoStar = std::size_t(-1);
    std::size_t token = 0;
    std::size_t position = 0;
    std::size_t starToken = kNoStar;
    std::size_t starPosition = 0;
    // Greedy walk that backs up to the last "*" on a mismatch: linear for masks with one star,
    // never exponential.
    while (position < text.size()) {
        // Each star records where it stood. On a later mismatch the walk returns there, and the
        // star absorbs one more character. For example, "a*b" on "axb" first fails 'b' against
        // 'x', then retries one position on and matches.
        if (token < tokenCount && m_tokens[token].kind == TokenKind::AnyRun) {
            starToken = token++;
            starPosition = position;
        } else if (token < tokenCount && TokenAccepts(m_tokens[token], text[position])) {
            ++token;
            ++position;
        } else if (starToken != kNoStar) {
            token = starToken + 1;
            position = ++starPosition;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match an empty rest of the name; any other token left over
    // means no match.
    while (token < tokenCount && m_tokens[token].kind == TokenKind::AnyRun)
        ++token;
    return token == tokenCount;
}
