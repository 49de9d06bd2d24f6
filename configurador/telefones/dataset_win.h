// The database file as Windows keeps it: read whole, replaced in one step
// through a flushed temporary file beside it, and the lock file Jet holds
// open while a program has the database open. Opening, reading and the
// replacing step wait out another program holding the file for a moment
// (file_retry.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configurador/telefones/dataset.h"
#include "configurador/telefones/file_retry.h"

namespace db {

class WindowsFiles : public FileAccess {
 public:
  explicit WindowsFiles(RetryClock& clock = SystemRetryClock()) : clock_(clock) {}
  std::vector<uint8_t> Read(const std::string& path) override;
  void Replace(const std::string& path, const std::vector<uint8_t>& image) override;
  bool InUse(const std::string& path) override;

 private:
  RetryClock& clock_;
};

}  // namespace db
