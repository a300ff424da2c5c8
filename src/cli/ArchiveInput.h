#pragma once
// A range of the archive as any command's input: "archive:SN" or "archive:SN@FROM..TO" reads
// the meter's samples from the user's archive as a table of ISO 8601 times, a block at a time,
// so plot, report, export and every command that takes a table take it too.
#include "cli/Inputs.h"

namespace cli {

// Whether the name is an archive range rather than a file.
bool isArchiveInputName(const QString& name);
// Opens it. Null: *why tells why, and *exit is 1 (the archive cannot be read, holds no such
// meter or no samples there) or 2 (the text is no range).
std::optional<Input> openArchiveInput(const QString& name, QString* why, int* exit);

} // namespace cli
