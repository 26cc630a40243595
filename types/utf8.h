// The one UTF-8 reader of the project: the text judge, quoting of names and recovery's
// text model read characters through it, so they agree on what valid UTF-8 is.
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the UTF-8 sequence at text[0..left) and its code point in *code, or 0
// when it is not a valid, shortest, non-surrogate sequence, or is cut off by left.
std::size_t Utf8Length(const std::uint8_t* text, std::size_t left, std::uint32_t* code);

// How many bytes a sequence starting with lead takes (1 to 4), or 0 for a byte that
// cannot start one: to let a sequence cut off by the end of a sample go.
std::size_t Utf8ExpectedLength(std::uint8_t lead);
