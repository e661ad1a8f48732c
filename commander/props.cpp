// CommanderOpsImpl: properties and substitution. A handle sees one view of four sources
// (the registry's hook, its property list, the process properties, the environment);
// dollar forms in a command line take their values from it, or from commands run for
// their output. Also the quote-aware scanner the cutting of command lines uses, the
// message printer and two line operations.
#include "commander/commander_ops_impl.h"

using namespace tavro;

namespace commander {

namespace {

bool IsNameChar(CHAR c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_';
}

// The value of a name of digits: the argument vector's element after the one it names (a
// text that does not convert names element 0), or NIL.
ROPE ArgumentValue(CommanderHandle cmd, ROPE digits) {
  int64_t k = -1;
  Catch([&] { k = Convert::RopeToInt(F.convert, digits, 8); },
        [&](SignalId s, void*) { return s == Convert::ConversionFailed(F.convert); });
  Word v = GetProp(cmd, W(F.aCommandFileArgumentVector));
  if (v == 0 || KR_GetReferentType(As<void*>(v)) != F.argumentVectorType) return nullptr;
  auto vec = As<ArgumentVector>(v);
  if (k + 1 < 0 || k + 1 >= int64_t(vec->length)) return nullptr;
  return vec->elements[k + 1];
}

}  // namespace

void PutProp(CommanderHandle cmd, Word key, Word value) {
  if (cmd == nullptr) return;
  if (List::PutAssoc(F.list, key, value, cmd->propertyList) != cmd->propertyList)
    Fail(RopeOf("PutProp failed"));
}

Word GetProp(CommanderHandle cmd, Word key) {
  if (Word v = CommanderRegistry::HandleProperty(F.commanderRegistry, cmd, key)) return v;
  if (cmd != nullptr)
    if (Word v = List::Assoc(F.list, key, cmd->propertyList)) return v;
  if (Word v = ProcessProps::GetProperty(F.processProps, key)) return v;
  if (IsAtom(key))
    return W(CommanderSys::GetEnv(F.commanderSys, Atom::GetPName(F.atom, As<ATOM>(key))));
  return 0;
}

int32_t FindTerminator(ROPE line, int32_t maxDepth, const char* set, int32_t start) {
  RopeReader c(line);
  const int32_t n = c.size();
  int32_t depth = 0;
  bool inQuotes = false;
  for (int32_t i = start < 0 ? 0 : start; i < n; i++) {
    const CHAR ch = c[i];
    if (inQuotes) {
      if (ch == '\\')
        i++;  // escapes the next character
      else if (ch == '"' && i + 1 < n && c[i + 1] == '"')
        i++;  // a doubled quote is one quote character
      else if (ch == '"')
        inQuotes = false;
    } else if (ch == '"') {
      inQuotes = true;
    } else if (ch == '(') {
      depth++;
    } else if (ch == ')') {
      depth--;
    } else if (depth <= maxDepth && std::strchr(set, ch) != nullptr && ch != 0) {
      return i;
    }
  }
  if (inQuotes) Fail(RopeOf("Mismatched double quotes in command line"));
  return n;
}

ROPE DoSubstitutions(CommanderHandle cmd, ROPE line) {
  constexpr int32_t kAnyDepth = Rope::kMaxInt;
  int32_t n = Size(line);
  int32_t a = FindTerminator(line, kAnyDepth, "$", 0) + 1;
  while (a < n) {
    const CHAR first = RopeReader(line)[a];
    ROPE value = nullptr;
    int32_t replaced;  // characters after the dollar sign that the value replaces
    if (first == '"' || first == '(') {
      // Command substitution: the quoted string's value or the group's inside, run for
      // its output.
      IO::Stream s = ObtainRIS(line);
      IO::SetPosition(F.io, s, a);
      CommanderOps::TokenResult t;
      GetCmdToken(&t, s);
      replaced = IO::Position(F.io, s) - a;
      ReleaseRIS(s);
      CommanderOps::RopeResult r;
      DoCommandRope(&r, t.token, nullptr, cmd);
      if (r.result == W(F.aFailure)) Fail(nullptr);
      value = RemoveEOL(r.out);
    } else {
      RopeReader c(line);
      int32_t len = 0;
      bool digits = true;
      while (a + len < n && IsNameChar(c[a + len])) {
        digits = digits && c[a + len] >= '0' && c[a + len] <= '9';
        len++;
      }
      if (digits) {
        value = ArgumentValue(cmd, Substr(line, a, len));
      } else {
        Word v = GetProp(cmd, W(Atom::MakeAtom(F.atom, line, a, len)));
        if (IsRope(v)) value = As<ROPE>(v);
      }
      replaced = len;
    }
    int32_t next = a + replaced;
    if (value != nullptr) {
      // The inserted text is not scanned again.
      line = Rope::Replace(F.rope, line, a - 1, replaced + 1, value);
      next = a - 1 + Size(value);
      n = Size(line);
    }
    a = FindTerminator(line, kAnyDepth, "$", next) + 1;
  }
  return line;
}

void PutMsg(CommanderHandle cmd, ROPE msg) {
  if (cmd == nullptr) return;
  CommandToolData td = GetCommandToolData(cmd);
  PrivateData own = td == nullptr ? nullptr : td->priv;
  PrivateData up = td == nullptr || td->parent == nullptr ? nullptr : PrivateOf(td->parent);
  if (msg != nullptr && (own == nullptr || msg != own->lastMessage)) {
    IO::WriteRope(F.io, cmd->err, msg, 0, Rope::kMaxInt);
    RopeReader c(msg);
    if (c.size() == 0 || c[c.size() - 1] != '\n') IO::WriteChar(F.io, cmd->err, '\n');
    // Recorded on the handle too: a command that ran a line again on this handle and
    // returns its message does not print it twice.
    if (own != nullptr) own->lastMessage = msg;
  }
  if (up != nullptr) up->lastMessage = msg;
}

ROPE EnsureWhitespace(ROPE r) {
  RopeReader c(r);
  const int32_t n = c.size();
  ROPE front = n > 0 && c[0] == ' ' ? nullptr : F.blank;
  ROPE back = n > 0 && c[n - 1] == '\n' ? nullptr : F.newline;
  if (front == nullptr && back == nullptr) return r;
  return Rope::Cat(F.rope, front, r, back, nullptr, nullptr);
}

ROPE RemoveEOL(ROPE r) {
  RopeReader c(r);
  if (c.size() > 0 && c[c.size() - 1] == '\n') r = Substr(r, 0, c.size() - 1);
  return r == nullptr ? F.emptyRope : r;
}

}  // namespace commander
