// The limits on the image size that are known before rendering: what the
// host takes, what the graphics library allocates, what each output format
// and its library can hold, and the process's address-space limit. A size
// beyond any of them is refused before the import starts, instead of failing
// after the whole render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/daubly-render/options.h"

namespace daubly_render {

// Why rows × columns at `depth` cannot be rendered to `format`, as
// "image too large: … (limit …)"; nullopt if it fits every limit.
std::optional<std::string> SizeTooLarge(int32_t rows, int32_t columns, int32_t depth, OutputFormat format);

}  // namespace daubly_render
