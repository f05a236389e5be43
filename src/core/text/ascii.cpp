#include "core/text/ascii.h"

#include <algorithm>

namespace quenlo {

std::string UpperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = ToUpper(c);
    return result;
}

std::string LowerCased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = ToLower(c);
    return result;
}

int KRT_CompareNoCase(std::string_view a, std::string_view b, uint32_t maxCount) {
    a = a.substr(0, maxCount);
    b = b.substr(0, maxCount);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (const int difference = static_cast<uint8_t>(ToUpper(a[i])) - static_cast<uint8_t>(ToUpper(b[i])))
            return difference;
    }
    return int{a.size() > b.size()} - int{a.size() < b.size()};
}

}  // namespace quenlo
