#pragma once
// How the seam's positions and sizes read in JSON, wherever the page is told of them: replies to
// window queries and the window's events alike ({"x":..,"y":..}, {"width":..,"height":..}).

#include <tuple>

#include "json/json_write.h"
#include "shell/desktop.h"
#include "shell/geometry.h"

namespace lumerik::bridge {

template <>
inline constexpr auto json_fields<shell::PhysicalPosition> = std::tuple{
    json_field("x", &shell::PhysicalPosition::x), json_field("y", &shell::PhysicalPosition::y)};
template <>
inline constexpr auto json_fields<shell::PhysicalSize> =
    std::tuple{json_field("width", &shell::PhysicalSize::width),
               json_field("height", &shell::PhysicalSize::height)};
template <>
inline constexpr auto json_fields<shell::CursorPosition> = std::tuple{
    json_field("x", &shell::CursorPosition::x), json_field("y", &shell::CursorPosition::y)};

}  // namespace lumerik::bridge
