/*
 * Reading a record by typed number or by known number.
 */
#pragma once

#include <cstdint>

namespace sharelock::commands {

void ReadCommand();
void ShowRecord(std::int16_t recordNumber);

}  // namespace sharelock::commands
