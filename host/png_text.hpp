// Text chunks of PNG pictures: a capture carries the code of the wall it shows in a tEXt chunk.
#pragma once

#include <string>
#include <string_view>

#include "tessel_dynload/result.hpp"

namespace host {

/** CRC-32 of PNG chunks (ISO 3309, as zlib computes it) over bytes. */
uint32_t png_crc(std::string_view bytes);

/** The picture png with a tEXt chunk keyword = text placed right after its IHDR chunk. Fails when
 *  png does not start with the PNG signature and a whole IHDR chunk, or when the keyword is not 1 to
 *  79 printable Latin-1 characters or the text holds a 0 byte. */
tessel::Result<std::string> png_with_text(std::string_view png, std::string_view keyword, std::string_view text);

/** The text of the first tEXt chunk named keyword in png. Every chunk up to IEND must lie whole
 *  within the bytes and the chunk read must carry a correct checksum; the failure says, for a person,
 *  what is wrong with the picture. */
tessel::Result<std::string> png_text(std::string_view png, std::string_view keyword);

}  // namespace host
