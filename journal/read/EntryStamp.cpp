#include "journal/read/EntryStamp.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace journal {

namespace {

    // The shortest stamp, "1-1-1(monday)0:0" and its two spaces: a shorter line is no entry's.
    constexpr std::size_t minStampBytes = 18;

    // Eight bytes as the machine loads them, the first byte at the lowest address.
    constexpr std::uint64_t word(std::string_view text) noexcept
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 8 && i < text.size(); ++i) {
            const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]));
            value |= byte << (std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i));
        }
        return value;
    }

    // A day name and the parenthesis after it, compared as two words of eight bytes.
    struct DayName {
        std::uint64_t first;
        std::uint64_t firstMask;
        std::uint64_t second;
        std::uint64_t secondMask;
        unsigned length;
    };

    constexpr DayName dayName(std::string_view text) noexcept
    {
        constexpr std::string_view ones = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
        const std::string_view rest = text.size() > 8 ? text.substr(8) : std::string_view();
        return { word(text), word(ones.substr(0, text.size())), word(rest), word(ones.substr(0, rest.size())),
            static_cast<unsigned>(text.size()) };
    }

    constexpr std::array<DayName, 7> dayNames { dayName("monday)"), dayName("tuesday)"),
        dayName("wednesday)"), dayName("thursday)"), dayName("friday)"), dayName("saturday)"),
        dayName("sunday)") };

    // Which name a day's first letter begins: Tuesday for a "t", Saturday for an "s", 7 for
    // none; the second letter then tells Thursday and Sunday.
    constexpr std::array<std::uint8_t, 256> nameByFirstLetter = [] {
        std::array<std::uint8_t, 256> names {};
        names.fill(7);
        names['m'] = 0;
        names['t'] = 1;
        names['w'] = 2;
        names['f'] = 4;
        names['s'] = 5;
        return names;
    }();

    // The stamp read part by part from the padded copy: stamps whose year is not four
    // digits, and machines without SSE2.
    std::uint64_t readPartByPart(const std::array<unsigned char, 48>& bytes) noexcept
    {
        // The numbers whose length varies from one stamp to the next are read without a branch
        // on that length, which no predictor would guess, and the tests are gathered into one
        // flag rather than each taken as a branch.
        const unsigned char* at = bytes.data();
        const auto digit = [](const unsigned char* byte) { return static_cast<unsigned>(*byte) - '0'; };

        unsigned year = 0;
        if (digit(at) <= 9 && digit(at + 1) <= 9 && digit(at + 2) <= 9 && digit(at + 3) <= 9) {
            // Four digits, as in every stamp the program writes.
            year = digit(at) * 1000 + digit(at + 1) * 100 + digit(at + 2) * 10 + digit(at + 3);
            at += 4;
        } else {
            for (int digits = 0; digits < 3 && digit(at) <= 9; ++digits, ++at)
                year = year * 10 + digit(at);
        }
        unsigned ok = (year != 0) & (*at == '-');
        ++at;
        // One or two digits within [low, high], then the separator. The count of digits is used
        // in arithmetic, not in a choice, which compilers make a branch.
        const auto shortNumber = [&at, &ok, &digit](unsigned low, unsigned high, unsigned char separator) {
            const unsigned first = digit(at);
            const unsigned second = digit(at + 1);
            const unsigned two = second <= 9 ? 1 : 0;
            const unsigned value = first * (1 + 9 * two) + second * two;
            at += 1 + two;
            ok &= (first <= 9) & (value - low <= high - low) & (*at == separator);
            ++at;
            return std::uint64_t { value };
        };
        const std::uint64_t month = shortNumber(1, 12, '-');
        const std::uint64_t day = shortNumber(1, 31, '(');
        // Told apart by their first two letters, so that one name is compared.
        unsigned name = nameByFirstLetter[at[0]];
        name += (name == 1 && at[1] != 'u') ? 2 : 0;
        name += (name == 5 && at[1] == 'u') ? 1 : 0;
        if (ok == 0 || name == 7)
            return 0;
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, at, sizeof first);
        std::memcpy(&second, at + 8, sizeof second);
        const DayName& dayName = dayNames[name];
        ok &= ((first & dayName.firstMask) == dayName.first)
            & ((second & dayName.secondMask) == dayName.second);
        at += dayName.length;
        const std::uint64_t hour = shortNumber(0, 23, ':');
        const std::uint64_t minute = shortNumber(0, 59, ' ');
        ok &= *at == ' ';
        if (ok == 0)
            return 0;
        return std::uint64_t { year } << 20 | month << 16 | day << 11 | hour << 6 | minute;
    }

#if defined(__SSE2__)
    // A stamp of a four-digit year has sixteen shapes, one or two digits in each of the other
    // numbers, and seven day names. Each shape and name is a pattern of the stamp's bytes
    // with its digits left out, and the digits' places.
    struct Pattern {
        std::array<unsigned char, 32> bytes;
        std::array<unsigned char, 32> mask;
        std::uint32_t digits;
    };

    constexpr std::array<std::string_view, 7> dayTexts { "monday)", "tuesday)", "wednesday)", "thursday)",
        "friday)", "saturday)", "sunday)" };

    constexpr std::array<Pattern, 16 * 7> patterns = [] {
        std::array<Pattern, 16 * 7> all {};
        for (unsigned shape = 0; shape < 16; ++shape) {
            for (unsigned name = 0; name < 7; ++name) {
                Pattern& pattern = all[shape * 7 + name];
                std::size_t at = 0;
                const auto digits = [&](unsigned count) {
                    for (unsigned i = 0; i < count; ++i)
                        pattern.digits |= std::uint32_t { 1 } << at++;
                };
                const auto text = [&](std::string_view bytes) {
                    for (const char byte : bytes) {
                        pattern.bytes[at] = static_cast<unsigned char>(byte);
                        pattern.mask[at++] = 0xFF;
                    }
                };
                digits(4);
                text("-");
                digits(1 + (shape & 1));
                text("-");
                digits(1 + (shape >> 1 & 1));
                text("(");
                text(dayTexts[name]);
                digits(1 + (shape >> 2 & 1));
                text(":");
                digits(1 + (shape >> 3 & 1));
                text("  ");
            }
        }
        return all;
    }();

    // The numbers of a stamp whose shape is known, checked against the pattern in a few
    // instructions: the parts are found from where the digits are, not byte by byte.
    // The padded copy's first 32 bytes are low and high.
    std::uint64_t readByPattern(
        const std::array<unsigned char, 48>& bytes, __m128i low, __m128i high) noexcept
    {
        const auto digitBits = [](__m128i block) {
            const __m128i value = _mm_sub_epi8(block, _mm_set1_epi8('0'));
            const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
            return static_cast<std::uint32_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(isDigit)));
        };
        const std::uint32_t digits = digitBits(low) | digitBits(high) << 16;
        if ((digits & 0xF) != 0xF)
            return readPartByPart(bytes);
        const auto bit = [digits](std::size_t at) { return static_cast<std::size_t>(digits >> at & 1); };
        const std::size_t twoMonth = bit(6);
        const std::size_t twoDay = bit(8 + twoMonth);
        const std::size_t namePlace = 9 + twoMonth + twoDay;
        unsigned name = nameByFirstLetter[bytes[namePlace]];
        name += (name == 1 && bytes[namePlace + 1] != 'u') ? 2 : 0;
        name += (name == 5 && bytes[namePlace + 1] == 'u') ? 1 : 0;
        if (name == 7)
            return 0;
        const std::size_t hourPlace = namePlace + dayTexts[name].size();
        const std::size_t twoHour = bit(hourPlace + 1);
        const std::size_t minutePlace = hourPlace + 2 + twoHour;
        const std::size_t twoMinute = bit(minutePlace + 1);
        const Pattern& pattern
            = patterns[(twoMonth | twoDay << 1 | twoHour << 2 | twoMinute << 3) * 7 + name];
        const auto matches = [&pattern](__m128i block, std::size_t at) {
            const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.mask.data() + at));
            const __m128i wanted
                = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.bytes.data() + at));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(block, mask), wanted)) == 0xFFFF;
        };
        if ((digits & pattern.digits) != pattern.digits || !matches(low, 0) || !matches(high, 16))
            return 0;
        const auto number = [&bytes](std::size_t at, std::size_t two) {
            const unsigned first = bytes[at] - unsigned { '0' };
            return two != 0 ? first * 10 + (bytes[at + 1] - unsigned { '0' }) : first;
        };
        const unsigned year = number(0, 1) * 100 + number(2, 1);
        const unsigned month = number(5, twoMonth);
        const unsigned day = number(7 + twoMonth, twoDay);
        const unsigned hour = number(hourPlace, twoHour);
        const unsigned minute = number(minutePlace, twoMinute);
        if (year == 0 || month - 1 > 11 || day - 1 > 30 || hour > 23 || minute > 59)
            return 0;
        return std::uint64_t { year } << 20 | std::uint64_t { month } << 16 | std::uint64_t { day } << 11
            | std::uint64_t { hour } << 6 | minute;
    }
#endif

} // namespace

std::uint64_t packedEntryStamp(std::string_view line) noexcept
{
    // This runs for nearly every entry of a journal while it loads. Whichever way the stamp
    // is read, it accepts exactly what a parser reading each part in turn would.
    if (line.size() < minStampBytes)
        return 0;
    const std::size_t size = std::min(line.size(), maxStampBytes);
    std::array<unsigned char, 48> bytes {};
    // Two overlapping copies of 16 bytes, since a stamp is at least 18: no call to memcpy.
    // The zeros after the line fail every test of a stamp's bytes.
    std::memcpy(bytes.data(), line.data(), 16);
    std::memcpy(bytes.data() + size - 16, line.data() + size - 16, 16);
#if defined(__SSE2__)
    return readByPattern(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 16)));
#else
    return readPartByPart(bytes);
#endif
}

std::uint64_t packedEntryStamp(const char* line, std::size_t size, const char* readableEnd) noexcept
{
#if defined(__SSE2__)
    if (size < minStampBytes || readableEnd - line < 32)
        return packedEntryStamp({ line, size });
    // The line's first 32 bytes loaded at once, those past its end masked to zero, then
    // stored whole for the few bytes read one by one: a copy of the line's own length would
    // make each of those loads wait for stores it only partly overlaps.
    static constexpr std::array<unsigned char, 64> window = [] {
        std::array<unsigned char, 64> bytes {};
        for (std::size_t i = 0; i < 32; ++i)
            bytes[i] = 0xFF;
        return bytes;
    }();
    size = std::min(size, maxStampBytes);
    const auto load = [](const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); };
    const __m128i low = _mm_and_si128(load(line), load(window.data() + 32 - size));
    const __m128i high = _mm_and_si128(load(line + 16), load(window.data() + 48 - size));
    alignas(16) std::array<unsigned char, 48> bytes;
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.data()), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.data() + 16), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes.data() + 32), _mm_setzero_si128());
    return readByPattern(bytes, low, high);
#else
    static_cast<void>(readableEnd);
    return packedEntryStamp({ line, size });
#endif
}

std::optional<StampTime> entryStamp(std::string_view line) noexcept
{
    const std::uint64_t packed = packedEntryStamp(line);
    if (packed == 0)
        return std::nullopt;
    return StampTime { static_cast<int>(packed >> 20), static_cast<int>(packed >> 16 & 15),
        static_cast<int>(packed >> 11 & 31), static_cast<int>(packed >> 6 & 31),
        static_cast<int>(packed & 63) };
}

} // namespace journal
