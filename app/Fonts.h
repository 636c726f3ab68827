#pragma once

namespace lanzhou {

/// Maps the font names the window asks for ("宋体") to faces that exist on this system.
void installFontSubstitutes();

} // namespace lanzhou
