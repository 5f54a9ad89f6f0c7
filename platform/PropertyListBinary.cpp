/*
 * Decodes a binary property list held in memory into a PropertyListValue. The trailer at the end
 * gives the sizes and the place of the offset table; the table turns an object's index into the
 * position of its marker byte, and decoding recurses from the top object through the references in
 * arrays and dictionaries. Lengths and offsets from the input are checked before the bytes they
 * point at are read. spent_ and onPath_ are shared by the whole recursion and stop input that
 * expands too far or refers to itself.
 */
#include "platform/PropertyListBinary.h"

#include "platform/Unicode.h"

#include <cstring>
#include <limits>

namespace tervalane::platform {

namespace {

// Shared objects are copied while decoding, so a small file could otherwise
// expand without limit; this caps the decoded texts, bytes and values.
constexpr std::uint64_t decodedSizeLimit = 64u << 20;
// The last field read from the trailer starts at 24 and takes 8 bytes, which ends it at 32.
constexpr std::size_t trailerSize = 32;

[[noreturn]] void unreadable(const std::string& detail) {
    throw PropertyListError(PropertyListError::Case::unreadable, detail);
}

// Holds only a view, so the bytes must outlive the reader. spent_ is not reset, so each input gets
// a reader of its own.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    PropertyListValue read() {
        if (bytes_.size() < binaryPropertyListMagic.size() + trailerSize ||
            bytes_.substr(0, binaryPropertyListMagic.size()) != binaryPropertyListMagic)
            unreadable("not a binary property list");
        std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = byteAt(trailer + 6);
        referenceSize_ = byteAt(trailer + 7);
        objectCount_ = unsignedAt(trailer + 8, 8);
        std::uint64_t top = unsignedAt(trailer + 16, 8);
        offsetTable_ = unsignedAt(trailer + 24, 8);
        // More than 8 bytes would not fit the 64-bit result of unsignedAt(), and a size of 0 would
        // make the later divisions divide by zero, so this check comes first.
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            unreadable("bad trailer sizes");
        // Objects lie between the magic and the offset table, which ends at the trailer.
        if (objectCount_ == 0 || top >= objectCount_ ||
            offsetTable_ < binaryPropertyListMagic.size() + 1 || offsetTable_ > trailer ||
            objectCount_ > (trailer - offsetTable_) / offsetSize_)
            unreadable("bad trailer offsets");
        // The count was checked by division, which cannot overflow: a table of 10 bytes with
        // 2-byte entries allows 5 objects. It is therefore bounded by the input's size before
        // memory is reserved for it.
        onPath_.assign(objectCount_, false);
        return object(top, 0);
    }

private:
    // Does no range check; callers establish the range first, through require() or a check of
    // their own.
    std::uint8_t byteAt(std::uint64_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    // Big-endian, whatever the host's order: the bytes 01 02 give 1 * 256 + 2 = 258. size may be
    // at most 8, or the leading bytes are shifted out.
    std::uint64_t unsignedAt(std::uint64_t at, unsigned size) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value = (value << 8) | byteAt(at + i);
        return value;
    }

    // Checks that [at, at + length) lies inside the object area.
    void require(std::uint64_t at, std::uint64_t length) const {
        // Written as a subtraction because at + length could wrap around. With the table at 100
        // and at 90, a length of 10 passes and 11 fails.
        if (at > offsetTable_ || length > offsetTable_ - at)
            unreadable("object extends past its area");
    }

    void spend(std::uint64_t amount) {
        // spent_ never exceeds the limit, so the subtraction cannot wrap.
        if (amount > decodedSizeLimit - spent_)
            unreadable("decoded property list too large");
        spent_ += amount;
    }

    // index must be below objectCount_, which read() checks for the top object and references()
    // for the others. The offset returned lies before the table, so the marker there can be read
    // without a further check.
    std::uint64_t objectOffset(std::uint64_t index) const {
        std::uint64_t offset = unsignedAt(offsetTable_ + index * offsetSize_, offsetSize_);
        if (offset < binaryPropertyListMagic.size() || offset >= offsetTable_)
            unreadable("object offset out of range");
        return offset;
    }

    // The element count of an object whose marker's low nibble is `nibble`:
    // the nibble, or for 0xF an integer object that follows the marker.
    std::uint64_t count(std::uint8_t nibble, std::uint64_t& at) const {
        if (nibble != 0xF)
            return nibble;
        // at is moved past the length, to the first content byte. After a marker 0x5F, the bytes
        // 11 01 00 mean a 2-byte length of 256, and at advances by 3.
        require(at, 1);
        std::uint8_t marker = byteAt(at);
        unsigned size = 1u << (marker & 0xF);
        if ((marker & 0xF0) != 0x10 || size > 8)
            unreadable("bad length");
        require(at + 1, size);
        std::uint64_t value = unsignedAt(at + 1, size);
        at += 1 + size;
        return value;
    }

    // at never lies beyond offsetTable_ here, since it starts inside the object area and count()
    // moves it only over bytes it has checked. n is checked before the vector is sized by it.
    std::vector<std::uint64_t> references(std::uint64_t at, std::uint64_t n) const {
        if (n > (offsetTable_ - at) / referenceSize_)
            unreadable("references extend past their area");
        std::vector<std::uint64_t> out(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            out[i] = unsignedAt(at + i * referenceSize_, referenceSize_);
            if (out[i] >= objectCount_)
                unreadable("reference out of range");
        }
        return out;
    }

    // The flag is set only while the object is being decoded. Two references to one object from
    // the same array are therefore fine, while an object that contains itself is refused.
    PropertyListValue object(std::uint64_t index, int depth) {
        if (onPath_[index])
            unreadable("reference cycle");
        onPath_[index] = true;
        PropertyListValue value = decode(index, depth);
        onPath_[index] = false;
        return value;
    }

    std::string text(std::uint64_t index) {
        PropertyListValue key = object(index, 0);
        if (!key.text())
            unreadable("dictionary key is not a text");
        return *key.text();
    }

    PropertyListValue decode(std::uint64_t index, int depth) {
        std::uint64_t at = objectOffset(index);
        std::uint8_t marker = byteAt(at++);
        std::uint8_t nibble = marker & 0xF;
        // A flat charge for each decoded object, so that empty or repeatedly shared ones count
        // too: 64 MiB / 16 allows at most 4194304 objects.
        spend(16);
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return PropertyListValue(marker == 0x09);
            unreadable("unsupported simple object");
        case 0x1:
            return integer(at, nibble);
        case 0x2: {
            if (nibble != 2 && nibble != 3)
                unreadable("bad real size");
            require(at, 1u << nibble);
            // The bytes are assembled into an integer first and its bits then copied into the
            // floating-point type, so the result does not depend on the host's byte order. The 4
            // bytes 3F 80 00 00 become 1.0.
            std::uint64_t raw = unsignedAt(at, 1u << nibble);
            if (nibble == 2) {
                float real;
                auto narrow = static_cast<std::uint32_t>(raw);
                std::memcpy(&real, &narrow, sizeof real);
                return PropertyListValue(static_cast<double>(real));
            }
            double real;
            std::memcpy(&real, &raw, sizeof real);
            return PropertyListValue(real);
        }
        case 0x3: {
            if (marker != 0x33)
                unreadable("bad date");
            require(at, 8);
            std::uint64_t raw = unsignedAt(at, 8);
            double seconds;
            std::memcpy(&seconds, &raw, sizeof seconds);
            return PropertyListValue(PropertyListDate{seconds});
        }
        case 0x4: {
            std::uint64_t length = count(nibble, at);
            require(at, length);
            spend(length);
            auto first = bytes_.begin() + at;
            return PropertyListValue(PropertyListData{{first, first + length}});
        }
        case 0x5: {
            std::uint64_t length = count(nibble, at);
            require(at, length);
            spend(length);
            std::string ascii(bytes_.substr(at, length));
            // Texts are UTF-8, and a lone high byte would break that; 7-bit ASCII can be taken
            // over unchanged.
            for (char c : ascii)
                if (static_cast<unsigned char>(c) > 0x7F)
                    unreadable("ASCII text with a high byte");
            return PropertyListValue(std::move(ascii));
        }
        case 0x6: {
            std::uint64_t units = count(nibble, at);
            if (units > (offsetTable_ - at) / 2)
                unreadable("object extends past its area");
            // Three bytes a unit is the most UTF-8 can need: a surrogate pair takes two units,
            // charged 6, and becomes 4 bytes. The check above keeps the product from overflowing.
            spend(units * 3);
            return PropertyListValue(utf16(at, units));
        }
        case 0xA: {
            // The top object has depth 0, so nested containers at depths 0 to 127 pass and one at
            // 128 is refused.
            if (depth >= propertyListMaximumDepth)
                unreadable("nesting too deep");
            std::uint64_t n = count(nibble, at);
            PropertyListArray array;
            for (std::uint64_t reference : references(at, n))
                array.push_back(object(reference, depth + 1));
            return PropertyListValue(std::move(array));
        }
        case 0xD: {
            if (depth >= propertyListMaximumDepth)
                unreadable("nesting too deep");
            std::uint64_t n = count(nibble, at);
            if (n > std::numeric_limits<std::uint64_t>::max() / 2)
                unreadable("bad dictionary size");
            // All keys come first, then all values, so key i belongs to value n + i: with n = 2,
            // references 0 and 1 are keys and 2 and 3 their values. The check above keeps 2 * n
            // from wrapping.
            std::vector<std::uint64_t> refs = references(at, 2 * n);
            PropertyListDictionary dictionary;
            for (std::uint64_t i = 0; i < n; ++i) {
                std::string key = text(refs[i]);
                // emplace() would quietly keep the first value of a repeated key, so a duplicate
                // is refused instead.
                if (dictionary.count(key))
                    unreadable("duplicate key");
                dictionary.emplace(std::move(key), object(refs[n + i], depth + 1));
            }
            return PropertyListValue(std::move(dictionary));
        }
        default:
            unreadable("unsupported object type");
        }
    }

    // 1, 2 and 4-byte integers are unsigned, 8-byte ones signed; a 16-byte
    // integer is accepted only when its value fits in 64 signed bits.
    PropertyListValue integer(std::uint64_t at, std::uint8_t nibble) const {
        if (nibble > 4)
            unreadable("bad integer size");
        unsigned size = 1u << nibble;
        require(at, size);
        if (size == 16) {
            std::uint64_t high = unsignedAt(at, 8), low = unsignedAt(at + 8, 8);
            // The high half must be plain sign extension of the low one: all zeros for a value
            // from 0 up, all ones for a negative one. Both halves all ones give -1.
            bool fits =
                (high == 0 && low <= std::numeric_limits<std::int64_t>::max()) ||
                (high == ~std::uint64_t{0} && low > std::numeric_limits<std::int64_t>::max());
            if (!fits)
                unreadable("integer beyond 64 bits");
            return PropertyListValue(static_cast<std::int64_t>(low));
        }
        // The cast alone makes the difference in sign: one byte FF gives 255, eight bytes FF give
        // -1.
        return PropertyListValue(static_cast<std::int64_t>(unsignedAt(at, size)));
    }

    // Big-endian UTF-16 to UTF-8; an unpaired surrogate is refused.
    std::string utf16(std::uint64_t at, std::uint64_t units) const {
        std::string out;
        for (std::uint64_t i = 0; i < units; ++i) {
            std::uint32_t code = static_cast<std::uint32_t>(unsignedAt(at + 2 * i, 2));
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units) {
                auto low = static_cast<std::uint32_t>(unsignedAt(at + 2 * (i + 1), 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
                    // of i skips the low half, which is already used.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            // A complete pair has become a code above 0xFFFF by now, so what is still in this
            // range is a half without its partner.
            if (code >= 0xD800 && code <= 0xDFFF)
                unreadable("unpaired surrogate");
            unicode::appendUtf8(out, code);
        }
        return out;
    }

    std::string_view bytes_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t offsetTable_ = 0;
    std::uint64_t spent_ = 0;
    std::vector<bool> onPath_;
};

} // namespace

PropertyListValue readBinaryPropertyList(std::string_view bytes) {
    return BinaryReader(bytes).read();
}

} // namespace tervalane::platform
