// Wildcard masks matched character by character, letter case ignored.
#include "volume/WildcardMask.h"

#include <QChar>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of UTF-8 `text` at `pos` (advanced); a malformed sequence yields U+FFFD
// and moves one byte on.
char32_t NextCodePoint(const std::string& text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 1, code = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 2, code = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 3, code = lead & 0x07, minimum = 0x10000;
    else
        return kReplacement;
    if (text.size() - pos < length)
        return kReplacement;
    for (std::size_t i = 0; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kReplacement;
    pos += length;
    return code;
}

char32_t FoldCase(char32_t codePoint) {
    if (codePoint < 0x80)
        return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + ('a' - 'A') : codePoint;
    return QChar::toCaseFolded(codePoint);
}

std::u32string FoldedCodePoints(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out.push_back(FoldCase(NextCodePoint(text, pos)));
    return out;
}

} // namespace

std::optional<WildcardMask> WildcardMask::Compile(const std::string& mask) {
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
                if (j + 2 < folded.size() && folded[j + 1] == U'-' && folded[j + 2] != U']') {
                    range.last = folded[j + 2];
                    j += 2;
                }
                token.ranges.push_back(range);
                ++j;
            }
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
        return inSet != token.negated;
    }
    case TokenKind::AnyRun:
        break;
    }
    return false;
}

bool WildcardMask::Matches(const std::string& name) const {
    const std::u32string text = FoldedCodePoints(name);
    constexpr std::size_t kNoStar = std::size_t(-1);
    std::size_t token = 0;
    std::size_t position = 0;
    std::size_t starToken = kNoStar;
    std::size_t starPosition = 0;
    // Greedy walk that backs up to the last "*" on a mismatch: linear for masks with one star,
    // never exponential.
    while (position < text.size()) {
        if (token < m_tokens.size() && m_tokens[token].kind == TokenKind::AnyRun) {
            starToken = token++;
            starPosition = position;
        } else if (token < m_tokens.size() && TokenAccepts(m_tokens[token], text[position])) {
            ++token;
            ++position;
        } else if (starToken != kNoStar) {
            token = starToken + 1;
            position = ++starPosition;
        } else {
            return false;
        }
    }
    while (token < m_tokens.size() && m_tokens[token].kind == TokenKind::AnyRun)
        ++token;
    return token == m_tokens.size();
}
