#pragma once
// The window colours, for code that sets a colour without building a window.
#include <cstdint>

namespace qz::ui {

// Colours as the windows keep them: 0x00BBGGRR; 0x800000nn names a system colour.
inline constexpr std::uint32_t ColorBlack = 0;
inline constexpr std::uint32_t ColorRed = 255;
inline constexpr std::uint32_t ColorGreen = 0x00FF00;
inline constexpr std::uint32_t ColorBlue = 0xFF0000;
inline constexpr std::uint32_t ColorYellow = 65535;
inline constexpr std::uint32_t ColorCyan = 0xFFFF00;
inline constexpr std::uint32_t ColorMagenta = 0xFF00FF;
inline constexpr std::uint32_t ColorOrange = 0x0080FF;  // red 255, green 128, blue 0
inline constexpr std::uint32_t ColorPaleCyan = 0xFFFFE6;
inline constexpr std::uint32_t ColorWhite = 0xFFFFFF;
inline constexpr std::uint32_t ColorDefault = 0x8000000F;  // the system's button face
inline constexpr std::uint32_t ColorWindowBackground = 0x80000005;
inline constexpr std::uint32_t ColorWindowText = 0x80000008;
inline constexpr std::uint32_t ColorButtonText = 0x80000012;

}  // namespace qz::ui
