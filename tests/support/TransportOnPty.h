#pragma once
// A transport on an open pseudo-terminal port with a scripted device on the
// other side, both terminal lists, an analyser and the two log files named in a
// temporary folder of its own: what every exchange test of the transport starts
// from. Writing the log files stays off until a test turns it on.

#include <string>

#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "PtyPair.h"
#include "TempFolder.h"
#include "TerminalList.h"
#include "VQPParser.h"
#include "VQProtocolTransport.h"

struct TransportOnPty {
  // Opens the port (read interval 1 ms, unpaced writes) and joins the lists,
  // the analyser and the file names to the transport, analysing on. False when
  // the port does not open.
  bool Open(const std::string& speed = "9600") {
    if (!channel.Open(pty.PortName(), speed, "1", "none", "", "", 1, 0)) return false;
    transport.SetRawLog(&raw);
    transport.SetDecodedLog(&decoded);
    transport.SetParser(&parser);
    transport.SetAnalysePackets(true);
    transport.SetLogFileName(RawFile());
    transport.SetDecodedLogFileName(DecodedFile());
    return true;
  }

  std::string RawFile() const { return folder.File("VQPTest.trm"); }
  std::string DecodedFile() const { return folder.File("dcd_VQPTest.trm"); }

  TempFolder folder{"vqpt-transport"};
  PtyPair pty{"COM1"};
  DeviceSimulator device{pty};
  TCOMPortChannel channel;
  TTerminalLines raw, decoded;
  TVQPParser parser;
  TVQProtocolTransport transport{&channel};
};
