// SPDX-License-Identifier: MIT
// Russian Morse: the Cyrillic letters, most on the pattern of the Latin
// letter nearest in sound or shape.
#include <iterator>

#include "morse_alphabets.h"

namespace tolvane::morse {
namespace {

constexpr ScriptLetter kLetters[] = {
    {U'\u0410', "\u0410", ".-"},    {U'\u0411', "\u0411", "-..."},  {U'\u0412', "\u0412", ".--"},
    {U'\u0413', "\u0413", "--."},   {U'\u0414', "\u0414", "-.."},   {U'\u0415', "\u0415", "."},
    {U'\u0416', "\u0416", "...-"},  {U'\u0417', "\u0417", "--.."},  {U'\u0418', "\u0418", ".."},
    {U'\u0419', "\u0419", ".---"},  {U'\u041A', "\u041A", "-.-"},   {U'\u041B', "\u041B", ".-.."},
    {U'\u041C', "\u041C", "--"},    {U'\u041D', "\u041D", "-."},    {U'\u041E', "\u041E", "---"},
    {U'\u041F', "\u041F", ".--."},  {U'\u0420', "\u0420", ".-."},   {U'\u0421', "\u0421", "..."},
    {U'\u0422', "\u0422", "-"},     {U'\u0423', "\u0423", "..-"},   {U'\u0424', "\u0424", "..-."},
    {U'\u0425', "\u0425", "...."},  {U'\u0426', "\u0426", "-.-."},  {U'\u0427', "\u0427", "---."},
    {U'\u0428', "\u0428", "----"},  {U'\u0429', "\u0429", "--.-"},  {U'\u042A', "\u042A", "--.--"},
    {U'\u042B', "\u042B", "-.--"},  {U'\u042C', "\u042C", "-..-"},  {U'\u042D', "\u042D", "..-.."},
    {U'\u042E', "\u042E", "..--"},  {U'\u042F', "\u042F", ".-.-"},
};

// а-я to А-Я; Ё and ё key as Е.
char32_t Fold(char32_t c) {
    if (c >= 0x0430 && c <= 0x044F) {
        return c - 0x20;
    }
    return c == 0x0401 || c == 0x0451 ? 0x0415 : c;
}

} // namespace

const ScriptTable kCyrillicTable = {kLetters, std::size(kLetters), Fold};

} // namespace tolvane::morse
