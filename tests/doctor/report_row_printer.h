#pragma once

#include <ostream>

#include "doctor/report.h"

namespace veldrin::doctor {

// Failed comparisons show the row as the report prints it.
inline void PrintTo(const ReportRow& row, std::ostream* os) {
  *os << row.label << ": " << row.value;
}

}  // namespace veldrin::doctor
