/*
 * Validates, converts, normalizes and compares UTF-8 text. decodeOne alone decides what is
 * well-formed; decoding, validation, replacement and trimming walk a text by the lengths it
 * returns. Normalization, folding, segmentation and collation are left to ICU, and check() turns
 * its error codes into exceptions. The break iterator and the collator are built once per thread
 * and reused by later calls there.
 */
#include "platform/Unicode.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/caniter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace tervalane::unicode {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

struct Step {
    std::optional<char32_t> scalar; // absent for an ill-formed subpart
    // At least 1 even for an ill-formed part, so a loop that adds it always moves forward.
    std::size_t length;
};

// Decodes one scalar at `at`, or measures the maximal ill-formed subpart there.
Step decodeOne(std::string_view bytes, std::size_t at) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
    // numbers.
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t count;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        value = lead & 0x0F;
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would give a surrogate, U+D800 to U+DFFF.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        value = lead & 0x07;
        // After 0xF0 a second byte below 0x90 would be an overlong form; after 0xF4 one above 0x8F
        // would pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // A stray continuation byte or a byte that can never lead is an ill-formed part of its
        // own.
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < count; ++i) {
        if (at + i >= bytes.size())
            return {std::nullopt, i};
        const unsigned char next = byte(at + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        // The offending byte is not counted, as it may start the next character: E2 82 41 gives an
        // ill-formed part of length 2, and then "A" is decoded.
        if (next < min || next > max)
            return {std::nullopt, i};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        value = value << 6 | (next & 0x3F);
    }
    return {value, count};
}

// Only errors throw; ICU's warnings also leave a nonzero status but pass.
void check(UErrorCode status) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU failure: ") + u_errorName(status));
}

// ICU owns this shared instance, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status);
    return *normalizer;
}

// The text itself when it is well-formed, else decoded with replacement.
std::string wellFormed(std::string_view text) {
    return isValidUtf8(text) ? std::string(text) : decodeUtf8WithReplacement(text);
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
    std::u32string scalars;
    // A scalar takes at least one byte, so the byte count is enough room for all of them.
    scalars.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Step step = decodeOne(bytes, at);
        if (!step.scalar)
            return std::nullopt;
        scalars += *step.scalar;
        at += step.length;
    }
    return scalars;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Step step = decodeOne(bytes, at);
        if (!step.scalar)
            return false;
        at += step.length;
    }
    return true;
}

// Well-formed bytes are copied unchanged. The result can be longer than the input, since a single
// bad byte becomes the three bytes of U+FFFD.
std::string decodeUtf8WithReplacement(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Step step = decodeOne(bytes, at);
        if (step.scalar)
            text.append(bytes.substr(at, step.length));
        else
            appendUtf8(text, replacementCharacter);
        at += step.length;
    }
    return text;
}

// Picks the length by the scalar's size and puts six bits in each continuation byte: U+20AC
// becomes E2 82 AC. The caller must pass a valid scalar, as surrogates and values above U+10FFFF
// are not checked here.
void appendUtf8(std::string& text, char32_t scalar) {
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | scalar >> 6);
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | scalar >> 12);
        text += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | scalar >> 18);
        text += static_cast<char>(0x80 | (scalar >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

std::string encodeUtf8(std::u32string_view scalars) {
    std::string text;
    text.reserve(scalars.size());
    for (const char32_t scalar : scalars)
        appendUtf8(text, scalar);
    return text;
}

bool isControl(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_CONTROL_CHAR;
}

bool isFormat(char32_t scalar) {
    return u_charType(static_cast<UChar32>(scalar)) == U_FORMAT_CHAR;
}

bool isPrintableText(std::string_view text) {
    // An empty text passes, since it decodes and holds no unwanted scalar; isSizedPrintableText is
    // the one that refuses it.
    const std::optional<std::u32string> scalars = decodeUtf8(text);
    return scalars && std::none_of(scalars->begin(), scalars->end(), [](char32_t scalar) {
               return isControl(scalar) || isFormat(scalar);
           });
}

bool isSizedPrintableText(std::string_view text, std::size_t maximumBytes) {
    // The length is tested first, so an oversized text is never decoded.
    return !text.empty() && text.size() <= maximumBytes && isPrintableText(text);
}

bool isWhiteSpace(char32_t scalar) {
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

// Notes the start of the first and the end of the last character that is not white space: "  a b "
// gives 2 and 5, so "a b". Ill-formed parts count as content and stay. The result points into the
// caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Step step = decodeOne(text, at);
        if (!step.scalar || !isWhiteSpace(*step.scalar)) {
            begin = std::min(begin, at);
            end = at + step.length;
        }
        at += step.length;
    }
    // A text of white space alone leaves begin at the size and end at 0, which gives an empty
    // view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string nfc(std::string_view text) {
    const std::string valid = wellFormed(text);
    const icu::Normalizer2& normalizer = nfcNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer.isNormalizedUTF8(valid, status) && U_SUCCESS(status))
        return valid;
    // ICU functions do nothing when handed a failed status, so an error from the quick test must
    // not reach the real normalization.
    status = U_ZERO_ERROR;
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(valid.size()));
    normalizer.normalizeUTF8(0, valid, sink, nullptr, status);
    check(status);
    return result;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    // Identical bytes skip normalization. Ill-formed texts are compared after replacement, so two
    // different bad bytes count as equal.
    return a == b || nfc(a) == nfc(b);
}

std::optional<std::vector<std::string>> canonicalSpellings(std::string_view text,
                                                           std::size_t limit) {
    if (!isValidUtf8(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    check(status);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    const icu::UnicodeString decomposed = decomposition->normalize(source, status);
    check(status);
    // The iterator builds every order of a character's marks up front.
    constexpr int maximumMarks = 4;
    // Counts the marks of the whole text, not of one character, so five accented letters are
    // already too many.
    int marks = 0;
    // moveIndex32 steps by code point, so a surrogate pair in the UTF-16 text is read once and
    // whole.
    for (int32_t at = 0; at < decomposed.length(); at = decomposed.moveIndex32(at, 1))
        if (u_getCombiningClass(decomposed.char32At(at)) != 0 && ++marks > maximumMarks)
            return std::nullopt;
    icu::CanonicalIterator spellings(source, status);
    check(status);
    std::vector<std::string> result;
    for (icu::UnicodeString spelling = spellings.next(); !spelling.isBogus();
         spelling = spellings.next()) {
        // Tested before adding, so exactly `limit` spellings still succeed. "Å" has three (U+00C5,
        // U+212B, and "A" with U+030A), so a limit of 2 gives nothing.
        if (result.size() == limit)
            return std::nullopt;
        result.push_back(utf8(spelling));
    }
    return result;
}

std::string foldedCaseDiacriticsWidth(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* compatibility = icu::Normalizer2::getNFKCInstance(status);
    check(status);
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    check(status);

    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(wellFormed(text));
    // Only the <wide> and <narrow> mappings, one level deep: other
    // compatibility forms (ligatures, superscripts) are not width.
    icu::UnicodeString narrowed;
    for (int32_t at = 0; at < source.length(); at = source.moveIndex32(at, 1)) {
        const UChar32 scalar = source.char32At(at);
        // Full-width U+FF21 maps to "A" and half-width U+FF76 to U+30AB, while the ligature U+FB01
        // has another type and is kept.
        const auto type = u_getIntPropertyValue(scalar, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapping;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) &&
            compatibility->getRawDecomposition(scalar, mapping))
            narrowed.append(mapping);
        else
            narrowed.append(scalar);
    }

    // Case first: folding can itself produce combining marks (U+0130 gives
    // "i" and U+0307), which the next step then drops.
    narrowed.foldCase(U_FOLD_CASE_DEFAULT);
    // Precomposed letters hide their marks, so they are taken apart first: "É" is by now "é",
    // becomes "e" and U+0301, and ends as "e".
    const icu::UnicodeString decomposed = decomposition->normalize(narrowed, status);
    check(status);
    icu::UnicodeString bare;
    for (int32_t at = 0; at < decomposed.length(); at = decomposed.moveIndex32(at, 1)) {
        const UChar32 scalar = decomposed.char32At(at);
        if (u_charType(scalar) != U_NON_SPACING_MARK)
            bare.append(scalar);
    }
    // The decomposition also split characters that lost no mark, such as Hangul syllables; this
    // joins them again.
    const icu::UnicodeString composed = nfcNormalizer().normalize(bare, status);
    check(status);
    return utf8(composed);
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    // A character break iterator is costly to build; each thread keeps one.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status);
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the caller's bytes without copying them, and its positions are byte
    // offsets, which is what this function returns.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    check(status);
    std::unique_ptr<UText, decltype(&utext_close)> closer(utext, &utext_close);
    iterator->setText(utext, status);
    check(status);
    std::vector<std::size_t> boundaries;
    // "e", U+0301 and "x" give 0, 3 and 4, since the mark's two bytes stay with the "e". An empty
    // text gives just 0.
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        boundaries.push_back(static_cast<std::size_t>(at));
    // The iterator keeps a shallow reference to the text; detach it before the text goes.
    iterator->setText(icu::UnicodeString());
    return boundaries;
}

// The byte length can change: U+0130 takes two bytes and becomes "i" with U+0307, which takes
// three.
std::string lowercased(std::string_view text) {
    std::string result;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    // Secondary strength ignores letter case but keeps accents apart; each
    // thread keeps its own collator, as building one is costly.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // ICU reads the C locale as "en_US_POSIX", whose order puts every
        // capital before every small letter; such a user gets the root order.
        const icu::Locale& user = icu::Locale::getDefault();
        // The locale is read when a thread first compares; a later change of the default does not
        // affect that thread's collator.
        const icu::Locale& locale =
            std::string_view(user.getName()) == "en_US_POSIX" ? icu::Locale::getRoot() : user;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        check(status);
        made->setStrength(icu::Collator::SECONDARY);
        // Digit runs compare as numbers, so "file 9" sorts before "file 10".
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        check(status);
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    check(status);
    // ICU's result is -1, 0 or 1. Zero does not mean identical texts, as "A" and "a" also give it;
    // a caller that needs a strict order must break such ties itself.
    return result;
}

} // namespace tervalane::unicode
