// The text form of a sound program, used by preset files and the clipboard:
// "KV5*" then one group "(known,value)" for each of the 27 parameters, then "-".
// The older "KV5+" has no group for Controller3Mode.
#include "sound/kv5data.h"

#include "ovcore/corestring.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::string_view kHeaderCurrent = "KV5*";
constexpr std::string_view kHeaderOld = "KV5+";

struct Group
{
    bool known = false;
    uint8_t value = 0;
};

// Reads from a text of known length; every read checks the end first.
class TextReader
{
public:
    explicit TextReader(std::string_view text) : mText(text) {}

    bool take(char c)
    {
        if (mPos < mText.size() && mText[mPos] == c) {
            ++mPos;
            return true;
        }
        return false;
    }

    // One or more decimal digits. The number is kept modulo 256 as it is read, which
    // gives the stored byte of any length of digits without overflow.
    std::optional<unsigned> digitsModulo256()
    {
        const size_t start = mPos;
        unsigned v = 0;
        while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') {
            v = (v * 10 + static_cast<unsigned>(mText[mPos] - '0')) % 256;
            ++mPos;
        }
        if (mPos == start) {
            return std::nullopt;
        }
        return v;
    }

    // One or more decimal digits whose value is 0, 1 or "more" (2).
    std::optional<unsigned> digitsFlag()
    {
        const size_t start = mPos;
        unsigned v = 0;
        while (mPos < mText.size() && mText[mPos] >= '0' && mText[mPos] <= '9') {
            v = std::min(2u, v * 10 + static_cast<unsigned>(mText[mPos] - '0'));
            ++mPos;
        }
        if (mPos == start) {
            return std::nullopt;
        }
        return v;
    }

    std::optional<Group> group()
    {
        if (!take('(')) {
            return std::nullopt;
        }
        const auto known = digitsFlag();
        if (!known || *known > 1 || !take(',')) {
            return std::nullopt;
        }
        const auto value = digitsModulo256();
        if (!value || !take(')')) {
            return std::nullopt;
        }
        return Group{*known == 1, static_cast<uint8_t>(*value)};
    }

private:
    std::string_view mText;
    size_t mPos = 0;
};

} // namespace

std::string KV5Data::toText() const
{
    std::string text(kHeaderCurrent);
    char group[16];
    for (int i = 0; i < kParamCount; ++i) {
        const ParamValue& p = (*this)[static_cast<Param>(i)];
        Core::formatToBuffer(group, sizeof group, "(%d,%d)", p.isKnown() ? 1 : 0, p.value());
        text += group;
    }
    text += '-';
    return text;
}

bool KV5Data::fromText(std::string_view text)
{
    bool old = false;
    if (text.starts_with(kHeaderOld)) {
        old = true;
    } else if (!text.starts_with(kHeaderCurrent)) {
        return false;
    }
    TextReader reader(text.substr(kHeaderCurrent.size()));

    // The whole text is read before anything is stored, so that a text that breaks off
    // halfway leaves the program as it was.
    std::array<Group, kParamCount> groups{};
    const int groupCount = old ? kParamCount - 1 : kParamCount;
    for (int i = 0; i < groupCount; ++i) {
        const auto g = reader.group();
        if (!g) {
            return false;
        }
        groups[static_cast<size_t>(i)] = *g;
    }
    if (old) {
        groups[static_cast<size_t>(Param::Controller3Mode)] = Group{true, 0};
    }
    if (!reader.take('-')) {
        return false;
    }

    for (int i = 0; i < kParamCount; ++i) {
        const Group& g = groups[static_cast<size_t>(i)];
        ParamValue& p = (*this)[static_cast<Param>(i)];
        if (g.known) {
            p.set(g.value);
        } else {
            p.clear();
        }
    }
    return true;
}
