// Valid wall codes of a chosen length, for the limits on how long a kept or shared code may be: version
// 1 codes, whose decimal numbers may carry leading zeros, of as many parts as fit (at most 100).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace padded_codes {

/** A valid code and the parts it holds. */
struct PaddedCode {
    std::string code;
    int parts = 0;

    /** The version 2 code the same wall encodes as. */
    std::string version2() const {
        std::string out = "MW2AACWBGB";
        for (int i = 0; i < parts; ++i) out += "GAtGQEs";
        return out;
    }
};

/** A version 1 code of exactly length characters (47 to 2913): the hopper at 150, 70, dripping, and
 *  parts of kind 3 at 400, 300 turned 45 degrees, their x and y written with up to 6 leading zeros. */
inline PaddedCode padded_code(std::size_t length) {
    const std::string head = "MW1|150,70,1|";
    constexpr std::size_t kRecord = 17;  // "3,400,300,45,0,0;"
    PaddedCode out;
    out.parts = static_cast<int>(std::min<std::size_t>(100, (length - head.size()) / kRecord));
    std::size_t zeros = length - head.size() - kRecord * static_cast<std::size_t>(out.parts);
    out.code = head;
    for (int i = 0; i < out.parts; ++i) {
        const std::size_t x = std::min<std::size_t>(6, zeros);
        const std::size_t y = std::min<std::size_t>(6, zeros - x);
        zeros -= x + y;
        out.code += "3," + std::string(x, '0') + "400," + std::string(y, '0') + "300,45,0,0;";
    }
    return out;
}

}  // namespace padded_codes
