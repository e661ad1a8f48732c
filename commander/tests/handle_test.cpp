// Handles, tool data, the backdoor, argument access and KR_DoCommanderCommands, called
// through the interfaces as commands and hosts call them.
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "commander/tests/shell_world.h"
#include "runtime/tests/units_test_util.h"

namespace shelltest {
namespace {

// Passing nullptr for all three streams lets CreateFromStreams choose its defaults; a non-null
// parent makes the new handle a child that joins that parent's tree.
CommanderHandle NewHandle(CommanderHandle parent = nullptr) {
  return CommanderOps::CreateFromStreams(W0().ops, nullptr, nullptr, nullptr, parent);
}
// The tool data is read through the backdoor interface; for a handle that CreateFromStreams did
// not make, the answer is nullptr (see HandleMadeByHandHasNoToolData).
CommandToolData ToolData(CommanderHandle cmd) {
  return CommanderBackdoor::GetCommandToolData(W0().backdoor, cmd);
}

// A root made without streams reads standard input and writes standard output, and its err is the
// very same stream as its out.
TEST(Handle, RootWithoutStreamsUsesTheStandardStreams) {
  World& w = W0();
  CommanderHandle cmd = NewHandle();
  EXPECT_EQ(cmd->in, *IO::StandardInput(w.io));
  EXPECT_EQ(cmd->out, *IO::StandardOutput(w.io));
  EXPECT_EQ(cmd->err, cmd->out);
  CommandToolData td = ToolData(cmd);
  ASSERT_NE(td, nullptr);
  EXPECT_NE(td->prompter, nullptr);
  // A new root starts with exactly kHistoryLog set, and with no other flag.
  EXPECT_EQ(td->flags, CommanderFlags::kHistoryLog);
  EXPECT_EQ(td->parent, nullptr);
  ASSERT_NE(td->process, nullptr);
  // A zero first word means no process has been recorded yet; AbortCommander treats that as
  // nothing to abort.
  EXPECT_EQ(td->process->w[0], 0u);
  // The handle's own pair comes first in its property list.
  auto pair = As<DottedPair>(cmd->propertyList->first);
  EXPECT_EQ(pair->key, W(cmd));
  EXPECT_EQ(pair->val, W(td));
}

TEST(Handle, ChildTakesVerboseAndHistoryButNotStatistics) {
  CommanderHandle root = NewHandle();
  CommandToolData rtd = ToolData(root);
  // The assignment replaces the root's starting kHistoryLog, so the child can only inherit from
  // this mix: of kVerbose, kStatistics and the extra bits of 5, only kVerbose survives.
  rtd->flags = CommanderFlags::kVerbose | CommanderFlags::kStatistics | 5;
  CommanderHandle child = NewHandle(root);
  CommandToolData ctd = ToolData(child);
  EXPECT_EQ(ctd->flags, CommanderFlags::kVerbose);
  EXPECT_EQ(ctd->parent, root);
  // Only a root gets a prompter.
  EXPECT_EQ(ctd->prompter, nullptr);
  // The child was given no streams, so it writes its messages to its parent's err.
  EXPECT_EQ(child->err, root->err);
  EXPECT_EQ(ctd->process, rtd->process);  // one record for the whole tree
  // The child's list is its own pair followed by the parent's whole list.
  EXPECT_EQ(child->propertyList->rest, root->propertyList);
}

// seen is at file scope because NoteChild is a plain function, called through its ProcOf
// descriptor with only the new handle, and this is how it hands that handle back to the test.
CommanderHandle seen = nullptr;
void NoteChild(CommanderHandle c) { seen = c; }

TEST(Handle, OnCreateSeesEveryChild) {
  CommanderHandle root = NewHandle();
  // onCreate is set after the root already exists, so it fires for the child made next and never
  // for the root itself.
  ToolData(root)->onCreate = &tavro::ProcOf<NoteChild>;
  CommanderHandle child = NewHandle(root);
  EXPECT_EQ(seen, child);
}

TEST(Handle, ProcessRecordIsSharedAndAbortOfNoProcessDoesNothing) {
  World& w = W0();
  CommanderHandle root = NewHandle();
  CommanderHandle grandchild = NewHandle(NewHandle(root));
  // AdamOrEve follows the parents up to the root, passing through the unnamed middle child on the
  // way.
  EXPECT_EQ(CommanderBackdoor::AdamOrEve(w.backdoor, grandchild), root);
  CommanderBackdoor::AbortCommander(w.backdoor, root);  // {0, 0}: nothing to abort
  const ProcessId p{{12, 34}};
  // SetProcess goes through the grandchild, yet the root reads the change, because the whole tree
  // holds one process record.
  CommanderBackdoor::SetProcess(w.backdoor, grandchild, &p);
  EXPECT_EQ(ToolData(root)->process->w[0], 12u);
  EXPECT_EQ(ToolData(root)->process->w[1], 34u);
}

TEST(Handle, HandleMadeByHandHasNoToolData) {
  // GC_malloc returns cleared memory, so this handle has an empty property list and no tool-data
  // pair.
  auto cmd = static_cast<CommanderHandle>(GC_malloc(sizeof(CommanderHandleRec)));
  EXPECT_EQ(ToolData(cmd), nullptr);
  // With no tool data there is no parent to follow, so the handle is its own root.
  EXPECT_EQ(CommanderBackdoor::AdamOrEve(W0().backdoor, cmd), cmd);
}

// A key first put through the child is seen from the root, so it is not kept only in the child's
// own head pair. A later put through the root changes that same entry, and the child then reads
// the new value.
TEST(Handle, PropertiesPutOnAChildAreSeenByTheRoot) {
  World& w = W0();
  CommanderHandle root = NewHandle();
  CommanderHandle child = NewHandle(root);
  ATOM key = A("ShellTestKey");
  CommanderOps::PutProp(w.ops, child, W(key), W(R("v1")));
  EXPECT_EQ(S(As<ROPE>(CommanderOps::GetProp(w.ops, root, W(key)))), "v1");
  CommanderOps::PutProp(w.ops, root, W(key), W(R("v2")));  // in place
  EXPECT_EQ(S(As<ROPE>(CommanderOps::GetProp(w.ops, child, W(key)))), "v2");
  // A key found nowhere gives 0; this also needs no environment variable of that name, because
  // GetProp falls back to the environment.
  EXPECT_EQ(CommanderOps::GetProp(w.ops, root, W(A("ShellTestMissing"))), 0u);
  CommanderOps::PutProp(w.ops, nullptr, W(key), 0);  // NIL handle: nothing
}

TEST(Handle, GetPropFallsBackToTheEnvironment) {
  // Overwrite is 1, so the variable holds this value whatever the environment had. No property
  // uses this key, so GetProp must reach its environment fallback.
  setenv("SHELL_TEST_ENV_ONLY", "env value", 1);
  CommanderHandle root = NewHandle();
  EXPECT_EQ(S(As<ROPE>(CommanderOps::GetProp(W0().ops, root, W(A("SHELL_TEST_ENV_ONLY"))))),
            "env value");
  // The environment is consulted even when the handle is NIL.
  EXPECT_EQ(S(As<ROPE>(CommanderOps::GetProp(W0().ops, nullptr, W(A("SHELL_TEST_ENV_ONLY"))))),
            "env value");
}

// ---- arguments -------------------------------------------------------------------------------

CommanderHandle WithLine(const char* line) {
  // The line takes the shape the tests give commands: a leading blank and a trailing line feed.
  // "Cmd" becomes argument 0.
  CommanderHandle cmd = NewHandle();
  cmd->command = R("Cmd");
  cmd->commandLine = R(line);
  return cmd;
}

TEST(Arguments, CursorIndexAndRewind) {
  World& w = W0();
  CommanderHandle cmd = WithLine(" a b c\n");
  // The count includes the command name: Cmd, a, b and c make 4.
  EXPECT_EQ(CommanderOps::NumArgs(w.ops, cmd), 4);
  EXPECT_EQ(S(CommanderOps::ArgN(w.ops, cmd, 3, 0)), "c");
  EXPECT_EQ(S(CommanderOps::ArgN(w.ops, cmd, 1, 0)), "a");  // rewinds
  // NextArgument carries on from where the last ArgN left its cursor: ArgN 1 gave "a", so this
  // gives "b".
  EXPECT_EQ(S(CommanderOps::NextArgument(w.ops, cmd, 0)), "b");
  // An index outside 0 to NumArgs-1 gives nullptr instead of raising.
  EXPECT_EQ(CommanderOps::ArgN(w.ops, cmd, -1, 0), nullptr);
  EXPECT_EQ(CommanderOps::ArgN(w.ops, cmd, 4, 0), nullptr);
  EXPECT_EQ(S(CommanderOps::ArgN(w.ops, cmd, 0, 7)), "Cmd");  // mode not looked at
  // ArgN 0 rewinds the cursor as well, so the next argument is "a" again.
  EXPECT_EQ(S(CommanderOps::NextArgument(w.ops, cmd, 0)), "a");
  CommanderOps::ListResult l;
  // ParseToList leaves out the command name, so a, b and c give a count of 3.
  CommanderOps::ParseToList(w.ops, &l, cmd, 1);
  EXPECT_EQ(l.count, 3u);
  EXPECT_EQ(S(As<ROPE>(l.list->rest->rest->first)), "c");
  // A new commandLine rope is parsed again.
  cmd->commandLine = R(" x\n");
  EXPECT_EQ(CommanderOps::NumArgs(w.ops, cmd), 2);
  EXPECT_EQ(S(CommanderOps::ArgN(w.ops, cmd, 1, 0)), "x");
}

TEST(Arguments, VectorAndModes) {
  World& w = W0();
  // Mode 0 gives tokens with the quotes and outer parentheses removed; mode 1 gives the literals
  // exactly as written.
  CommanderHandle cmd = WithLine(" \"p q\" (r)\n");
  ArgumentVector v = CommanderOps::Parse(w.ops, cmd, 0);
  // The vector's length counts element 0, the command name.
  ASSERT_EQ(v->length, 3u);
  EXPECT_EQ(S(v->elements[0]), "Cmd");
  EXPECT_EQ(S(v->elements[1]), "p q");
  EXPECT_EQ(S(v->elements[2]), "r");
  v = CommanderOps::Parse(w.ops, cmd, 1);
  EXPECT_EQ(S(v->elements[1]), "\"p q\"");
  EXPECT_EQ(S(v->elements[2]), "(r)");
  // A line of blanks still gives a vector holding the command name alone.
  ArgumentVector empty = CommanderOps::Parse(w.ops, WithLine(" \n"), 0);
  EXPECT_EQ(empty->length, 1u);
  // NextArgument with mode 2 raises KR_UnnamedError; the tests use only modes 0 and 1.
  auto c = unittest::Catching(KR_UnnamedError, [&] { CommanderOps::NextArgument(w.ops, WithLine(" a\n"), 2); });
  EXPECT_TRUE(c.raised);
}

TEST(Arguments, AnOpenQuoteFailsTheWholeParse) {
  World& w = W0();
  // An unmatched quote makes NumArgs raise CommandFailed, with the message as the raise's first
  // argument, instead of returning a count.
  auto c = unittest::Catching(CommanderOps::CommandFailed(w.ops),
                              [&] { CommanderOps::NumArgs(w.ops, WithLine(" a b \"c\n")); }, 1);
  ASSERT_TRUE(c.raised);
  EXPECT_EQ(S(As<ROPE>(c.args[0])), "Mismatched double quotes in command line");
}

TEST(Arguments, GetCmdTokenGivesStartPositions) {
  World& w = W0();
  // Each start is the stream position of the token's first character: in "  ab \"c d\"  (e)", a is
  // at 2, the quote at 5 and the parenthesis at 12.
  IO::Stream s = IO::RopeInput(w.io, R("  ab \"c d\"  (e)"), nullptr);
  std::vector<std::pair<std::string, Word>> got;
  for (;;) {
    CommanderOps::TokenResult t;
    CommanderOps::GetCmdToken(w.ops, &t, s);
    // At the end of the stream GetCmdToken gives a nullptr token, which ends the loop.
    if (t.token == nullptr) break;
    got.push_back({S(t.literal), t.start});
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, Word>>{{"ab", 2}, {"\"c d\"", 5}, {"(e)", 12}}));
}

TEST(Arguments, CommandFileArgumentVectorSubstitution) {
  World& w = W0();
  Script s("Line $0 $1 $2 $ x\n");
  // An argument vector is recognised by its type: make it through the interpreter.
  CommanderHandle holder = WithLine(" p q\n");
  holder->command = R("f");
  // Parsing " p q" for command "f" in mode 0 gives the vector [f, p, q].
  ArgumentVector real = CommanderOps::Parse(w.ops, holder, 0);
  // With the vector stored under this atom on the root, the script's dollar forms read their
  // values from it.
  CommanderOps::PutProp(w.ops, s.root, W(A("CommandFileArgumentVector")), W(real));
  s.Run();
  // $0 is element 1, $1 element 2, $2 is past the end; a lone $ names element 0.
  EXPECT_EQ(s.Output(), "Commander % < p q $2 f x\n>\nCommander % ");
}

// ---- running command lines from programs ----------------------------------------------------

TEST(Programs, DoCommandAndDoCommandRope) {
  World& w = W0();
  Script s("");
  // DoCommand gives 0 on success. Echo writes to s.root's output, which is why "a b\n" shows up in
  // the script's output.
  EXPECT_EQ(CommanderOps::DoCommand(w.ops, R("Echo a b"), s.root), 0u);
  CommanderOps::RopeResult r;
  // Both commands' output, including the failed command's message "y", goes into r.out, and none
  // of it reaches the script's stream. The result is the Failure atom.
  CommanderOps::DoCommandRope(w.ops, &r, R("Echo x; Fail y"), nullptr, s.root);
  EXPECT_EQ(S(r.out), "x\ny\n");
  EXPECT_EQ(r.result, W(A("Failure")));
  EXPECT_EQ(s.Output(), "a b\n");
  // The last result is a property of the handle tree: the ";" command's, which ran Fail y.
  EXPECT_EQ(CommanderOps::GetProp(w.ops, s.root, W(A("Result"))), W(A("Failure")));
}

TEST(Programs, ExecuteCommandResults) {
  World& w = W0();
  Script s("");
  CommandResult r;
  // ExecuteCommand hands back the command's result and message, and also writes the message to the
  // handle's output, as the "hello\n" checked below shows.
  CommanderOps::ExecuteCommand(w.ops, &r, s.root, R("Say hello"));
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(S(r.msg), "hello");
  // A line of blanks runs nothing: result 0, no message and no output.
  CommanderOps::ExecuteCommand(w.ops, &r, s.root, R("   "));  // nothing runs
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.msg, nullptr);
  EXPECT_EQ(s.Output(), "hello\n");
}

// Runs KR_DoCommanderCommands with standard output sent to a file; gives what it wrote.
std::string DoCommanderCommands(const char* commands, bool* failed) {
  W0();
  // mkstemp replaces the trailing XXXXXX in place, so it needs the writable buffer from
  // path.data().
  std::string path = testing::TempDir() + "/shell_stdout_XXXXXX";
  int fd = mkstemp(path.data());
  // Descriptor 1 is saved so it can be restored once the commands have run.
  int saved = dup(1);
  // Flushing first sends any pending stdio text to the real stdout rather than into the file.
  std::fflush(stdout);
  // From here until the restore, everything written to descriptor 1 goes into the temporary file.
  dup2(fd, 1);
  *failed = KR_DoCommanderCommands(commands) != 0;
  // The world's standard output stream is flushed while descriptor 1 still points at the file, so
  // its buffered text ends up in the file.
  IO::FlushOutput(W0().io, *IO::StandardOutput(W0().io));
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Programs, DoCommanderCommandsAnswersFromTheLiveWorld) {
  bool failed = true;
  // Each line gets a prompt before it, and one more prompt meets the end of the input.
  EXPECT_EQ(DoCommanderCommands("Echo a\nEcho b\n", &failed),
            "Commander % a\nCommander % b\nCommander % ");
  EXPECT_FALSE(failed);
  // "Fail x" does not stop the next line, but it makes the call answer nonzero. The last line runs
  // even without a line feed.
  EXPECT_EQ(DoCommanderCommands("Fail x\nEcho b", &failed),
            "Commander % x\nCommander % b\nCommander % ");
  EXPECT_TRUE(failed);
  EXPECT_EQ(DoCommanderCommands("", &failed), "Commander % ");
  EXPECT_FALSE(failed);
}

// ---- abort from another process ---------------------------------------------------------------

TEST(Abort, AbortCommanderFromAnotherProcess) {
  World& w = W0();
  Script s("Sleepy\nEcho after\n");
  // The variable is static so the captureless lambda below, turned into a plain function by the
  // unary plus, can still reach the root.
  static CommanderHandle root;
  root = s.root;
  struct Start {
    Word code;
    Word pad[4];
  };
  // The function's address is stored as the first word of the GC-allocated block handed to
  // KR_Fork.
  auto start = static_cast<Start*>(GC_malloc(sizeof(Start)));
  start->code = W(+[](Word) -> Word {
    InterfaceRecord* bd = W0().backdoor;
    CommandToolData td = CommanderBackdoor::GetCommandToolData(bd, root);
    while (td->process->w[0] == 0) usleep(1000);
    usleep(30000);
    CommanderBackdoor::AbortCommander(bd, root);
    return 0;
  });
  ProcessId p{};
  ASSERT_EQ(KR_Fork(&p, reinterpret_cast<Word*>(start)), 0u);
  // The aborted command makes Run report failure, yet the loop goes on to "Echo after".
  EXPECT_TRUE(s.Run());
  Word result = 0;
  // KR_JoinCT waits for the forked process to finish before the output is checked.
  KR_JoinCT(&p, &result);
  EXPECT_EQ(s.Output(), "Commander %  -- Aborted\nCommander % after\nCommander % ");
  (void)w;
}

}  // namespace
}  // namespace shelltest
