#pragma once
// The bus-address text "a.b.c" that the engineer types in the address dialog,
// and the two rules by which requests take their destination from it. Part a
// is destination byte 0 (first on the wire), b byte 1, c byte 2.

#include <cstddef>
#include <string>

#include "VQPPacket.h"

// The dialog's start value and the broadcast address.
inline constexpr const char* kBroadcastAddressText = "255.255.255";
// The longest address text the main window and the poller keep.
inline constexpr std::size_t kMaxAddressTextLength = 255;

// The three parts of an address text as the dialog shows them.
struct TAddressParts {
  std::string A;
  std::string B;
  std::string C;
};

// Reads an address text as the dialog does: a is the text before the first
// ".", b the text before the next ".", c the whole rest (further "." included),
// each trimmed; a part that is not an integer (an empty one included) becomes
// "255", one that is keeps its text as typed ("007", "+5", "300" stay).
TAddressParts ReadAddressParts(const std::string& Text);
// a + "." + b + "." + c.
std::string JoinAddressParts(const TAddressParts& Parts);
// JoinAddressParts(ReadAddressParts(Text)): "1.2" gives "1.2.255".
std::string NormaliseAddressText(const std::string& Text);

// The confirmation's rule for one field: a text that is, trimmed, written as
// an integer (the program's integer form, however many digits) outside 0..255
// becomes the nearer bound ("300" and "300 " give "255", "-3" and
// "-99999999999" give "0"); any other text stays as it is ("007", " 7", "",
// "abc", "1.2").
std::string ClampAddressField(const std::string& Field);
// The part a confirmation takes from one field, read on its own: the field
// clamped and trimmed when it is then an integer ("007" stays "007"),
// otherwise "255" (an empty field, "abc", "1.2").
std::string ConfirmedAddressPart(const std::string& Field);
// The three parts a confirmation gives from the three fields' texts, each
// field on its own: nothing typed into one field moves another's part.
TAddressParts ConfirmedAddressParts(const std::string& A, const std::string& B, const std::string& C);
// JoinAddressParts(ConfirmedAddressParts(A, B, C)).
std::string ConfirmedAddressText(const std::string& A, const std::string& B, const std::string& C);

// Puts the address text's parts into Dst: part a before the first ".", part b
// between the first and the second ".", part c after the second "." up to a
// third "." if there is one; each read as an integer, its low 8 bits to byte
// 0, 1 and 2. The first part that is missing or not an integer ends it: the
// bytes before it are replaced, that byte and the ones after it are not.
// Answers the number of bytes replaced (0..3).
int ReplaceDestination(const std::string& Address, TRavexAddr& Dst);

// Whether a register write takes its destination from the chosen address:
// any non-empty address, the broadcast address included.
inline bool WriteUsesAddress(const std::string& Address) { return !Address.empty(); }
// Whether the poller's read requests take their destination from its address:
// unless it is exactly the text "255.255.255" (then each request text's own
// destination stands).
inline bool PollerUsesAddress(const std::string& Address) { return Address != kBroadcastAddressText; }
