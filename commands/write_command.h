#pragma once

void WriteCommand();
