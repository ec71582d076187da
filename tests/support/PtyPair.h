#pragma once
// A pseudo-terminal pair standing in for a serial port in tests: the channel
// opens the slave side by a port name, the test (or a DeviceSimulator) plays
// the device on the master side.

#include <memory>
#include <string>
#include <vector>

class TempFolder;

// One openpty pair and a port map folder holding the link PortName -> slave.
//
// The first pair made without a folder creates a temporary folder and points
// $VQPT_PORTS at it (the previous value comes back when that pair is
// destroyed); a pair constructed with another pair shares that pair's folder,
// so several ports can be open at once. Make and destroy pairs on one thread,
// while no channel is being opened (setenv is not thread-safe).
//
// The slave side is set to raw mode and kept open by the pair for its whole
// life, so the line survives a channel's close and reopen and the master side
// never sees a hang-up in between.
class PtyPair {
public:
  explicit PtyPair(std::string portName = "COM1");
  PtyPair(std::string portName, PtyPair& shareFolderWith);
  ~PtyPair();

  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The master side: read what the channel wrote, write what it should read.
  int MasterFd() const { return master_; }
  // The slave device, e.g. /dev/pts/3.
  const std::string& SlavePath() const { return slavePath_; }
  // The port name linked to the slave (as given, e.g. "COM1").
  const std::string& PortName() const { return portName_; }
  // The port map folder in use (the value of $VQPT_PORTS).
  const std::string& PortsFolder() const { return folder_; }

  // Adds another entry name -> target to the folder (a link; the target need not exist).
  void AddLink(const std::string& name, const std::string& target);
  // Adds a regular file of that name to the folder (a device that is no terminal).
  void AddPlainFile(const std::string& name);

  // Writes all bytes to the master side (the channel then reads them).
  void WriteMaster(const std::vector<unsigned char>& bytes) const;
  // Reads what is on the master side within timeoutMs: returns as soon as at
  // least `atLeast` bytes have come (0: whatever arrives by the time-out).
  std::vector<unsigned char> ReadMaster(std::size_t atLeast, int timeoutMs) const;
  // Discards everything pending on the master side.
  void DrainMaster() const;

private:
  void Init(const std::string& portName, PtyPair* shareFolderWith);

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string portName_;
  std::string folder_;
  std::unique_ptr<TempFolder> ownFolder_;  // set on the pair that made the folder
  bool hadPreviousEnv_ = false;
  std::string previousEnv_;
  std::vector<std::string> entries_;
};
