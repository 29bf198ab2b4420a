/*
 * Supplies constant tables that pair what a terminal can report with PC scan codes, one table for
 * each form a key can arrive in: an ncurses key code, a terminfo capability name, the last
 * character of a cursor sequence, or the character after Esc. Each accessor hands out a span over
 * one static array, so nothing is copied and the span stays valid for the whole run. Matching is
 * left to the callers.
 */
#include "platform/console/key_table.h"

#include <curses.h>

#include <array>

namespace sharelock::console {

namespace {

// Shifted navigation keys give the plain key's scan code, as on the PC.
// ncurses reports Shift+Fn as F(n+12), Ctrl+Fn as F(n+24), Alt+Fn as F(n+48).
constexpr KeyCodeScan FixedScans[] = {
    {KEY_HOME, 71},   {KEY_UP, 72},     {KEY_PPAGE, 73},     {KEY_LEFT, 75},   {KEY_RIGHT, 77},
    {KEY_END, 79},    {KEY_DOWN, 80},   {KEY_NPAGE, 81},     {KEY_IC, 82},     {KEY_DC, 83},
    {KEY_BTAB, 15},

    {KEY_A1, 71},     {KEY_A3, 73},     {KEY_C1, 79},        {KEY_C3, 81},     {KEY_FIND, 71},
    {KEY_SELECT, 79},

    {KEY_SHOME, 71},  {KEY_SR, 72},     {KEY_SPREVIOUS, 73}, {KEY_SLEFT, 75},  {KEY_SRIGHT, 77},
    {KEY_SEND, 79},   {KEY_SF, 80},     {KEY_SNEXT, 81},     {KEY_SIC, 82},    {KEY_SDC, 83},

    {KEY_F(1), 59},   {KEY_F(2), 60},   {KEY_F(3), 61},      {KEY_F(4), 62},   {KEY_F(5), 63},
    {KEY_F(6), 64},   {KEY_F(7), 65},   {KEY_F(8), 66},      {KEY_F(9), 67},   {KEY_F(10), 68},
    {KEY_F(11), 133}, {KEY_F(12), 134},

    {KEY_F(13), 84},  {KEY_F(14), 85},  {KEY_F(15), 86},     {KEY_F(16), 87},  {KEY_F(17), 88},
    {KEY_F(18), 89},  {KEY_F(19), 90},  {KEY_F(20), 91},     {KEY_F(21), 92},  {KEY_F(22), 93},
    {KEY_F(23), 135}, {KEY_F(24), 136},

    {KEY_F(25), 94},  {KEY_F(26), 95},  {KEY_F(27), 96},     {KEY_F(28), 97},  {KEY_F(29), 98},
    {KEY_F(30), 99},  {KEY_F(31), 100}, {KEY_F(32), 101},    {KEY_F(33), 102}, {KEY_F(34), 103},
    {KEY_F(35), 137}, {KEY_F(36), 138},

    {KEY_F(49), 104}, {KEY_F(50), 105}, {KEY_F(51), 106},    {KEY_F(52), 107}, {KEY_F(53), 108},
    {KEY_F(54), 109}, {KEY_F(55), 110}, {KEY_F(56), 111},    {KEY_F(57), 112}, {KEY_F(58), 113},
    {KEY_F(59), 139}, {KEY_F(60), 140},
};

// xterm's modifier suffixes: 3 Alt, 5 Ctrl.
constexpr CapabilityScan ModifiedScans[] = {
    {"kLFT5", 115}, {"kRIT5", 116}, {"kEND5", 117}, {"kNXT5", 118}, {"kHOM5", 119},
    {"kPRV5", 132}, {"kUP5", 141},  {"kDN5", 145},  {"kIC5", 146},  {"kDC5", 147},
    {"kHOM3", 151}, {"kUP3", 152},  {"kPRV3", 153}, {"kLFT3", 155}, {"kRIT3", 157},
    {"kEND3", 159}, {"kDN3", 160},  {"kNXT3", 161}, {"kIC3", 162},  {"kDC3", 163},
};

// The scans agree with those FixedScans gives the plain keys: Up is 72 whether it comes as KEY_UP
// or as a sequence ending in A. Keep the two tables in step.
constexpr SequenceScan CursorSequenceScans[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
};

// The PC keyboard's rows: Q..P 16..25, A..L 30..38, Z..M 44..50; 1..0 120..129.
constexpr AltScan AltScans[] = {
    {'Q', 16},  {'W', 17},  {'E', 18},  {'R', 19},  {'T', 20},  {'Y', 21},  {'U', 22},  {'I', 23},
    {'O', 24},  {'P', 25},  {'A', 30},  {'S', 31},  {'D', 32},  {'F', 33},  {'G', 34},  {'H', 35},
    {'J', 36},  {'K', 37},  {'L', 38},  {'Z', 44},  {'X', 45},  {'C', 46},  {'V', 47},  {'B', 48},
    {'N', 49},  {'M', 50},  {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125},
    {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
};

}  // namespace

// Several codes may share one scan, as KEY_HOME, KEY_A1, KEY_FIND and KEY_SHOME all give 71, so
// the table can't be turned round to find a key code from a scan.
std::span<const KeyCodeScan> FixedKeyCodeScans() { return FixedScans; }

std::span<const SequenceScan> CursorKeySequenceScans() { return CursorSequenceScans; }

// The rows carry names because ncurses numbers these keys only at run time; TerminalKeyCode turns
// a name into its code.
std::span<const CapabilityScan> ModifiedKeyScans() { return ModifiedScans; }

// Letters are listed in upper case alone: a typed after Esc has to be raised to A to find 30.
std::span<const AltScan> AltKeyScans() { return AltScans; }

}  // namespace sharelock::console
