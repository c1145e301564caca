// caldrane-probe: the engineers' diagnostic command.
#include "ProbeCommands.h"
#include "ProcessMemory.h"
#include "SealedMemory.h"
#include "VNKMainStringTable.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The caller picks the stream: standard output when help was asked for, standard error after a
// mistake. This text and the comparisons in main are kept in step by hand, so a new command needs
// an entry in both, and a changed option has to be changed here too.
void printUsage(FILE* stream) {
  // The text is itself the format string and no arguments follow it. A percent sign must therefore
  // be doubled, as in the midi entry, or fprintf would look for a value that was never passed.
  // Backslashes are doubled for the compiler: the four in the tcp entry print as two. The pieces
  // join into one string with nothing between them, so each needs its own line end.
  std::fprintf(stream,
               "usage: caldrane-probe COMMAND [OPTIONS]\n"
               "commands:\n"
               "  timecode --rate N/D [--drop] (--frame F | --string S | --seconds T)\n"
               "           [--helper value|videoformat|utilities|track]\n"
               "  modes    the display-mode table, one mode a line\n"
               "  info FILE  what the reader factory reports of a media file, as one JSON object\n"
               "  samples FILE [--in S] [--out S] [--seek S [--precise]]  one line per sample read\n"
               "  decode FILE [--format 2vuy|v210|BGRA|ARGB|RGBA] [--size WxH] [--frames N] [--reverse-fields]\n"
               "  thumbnail FILE --time S --size WxH -o OUT.jpg\n"
               "  audio FILE [--start S] [--channels N] [--bits 16|24|32]  raw 48 kHz PCM on standard output\n"
               "  play --mode NAME [--format F] [--channels N] [--frames K] [--free-run] [--framelog FILE]\n"
               "       [--chain] [--cue] [--hold-last] [--loop] PATH[@IN:OUT]...  items through the engine\n"
               "  session FILE --output-duration N/D [--in S] [--out S] [--frames K] [--format F --size WxH]\n"
               "           one line per output frame: the source picture handed out and its audio frames\n"
               "  playlist [--chain] [--loop] [--cue] [--position S]... [--write FILE] ITEM...|--read FILE\n"
               "           a playlist document's start times, chosen items and the item at each position, as one\n"
               "           JSON object; read from a playlist file with its items' stored fields; written as XML\n"
               "           ITEM: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS]\n"
               "  scan FILE  a playlist file's duration, looping clip and unusable items, as one JSON object\n"
               "  player --mode NAME [--format F] [--channels N] [--frames K] [--free-run] [--framelog FILE]\n"
               "         [--chain] [--loop] [--cue] [--at FRAME:COMMAND]... ITEM...  a playlist document through\n"
               "         the player; its window's reports, one a line\n"
               "         COMMAND: pause, resume, stop, next, previous, play=INDEX, cue=INDEX, seek=SECONDS\n"
               "         [--actions DIR] [--action INDEX:TIME:NAME[:PARAMETER]]... [--log-actions]: the items'\n"
               "         timed actions on the 50 ms time information run the scripts of DIR: loaded NAME, then\n"
               "         per action asrun TEXT, action INDEX position P frame F mono M name NAME, script\n"
               "         ok|exit N|signal N|failed|none NAME\n"
               "  validate [--output-mode NAME] ITEM...  validates the items through the player's media services\n"
               "           (output mode 1080i 50 unless named); what each item became, one JSON object a line\n"
               "  add [--at INDEX] [--chosen] PATH... [-- ITEM...]  the playlist window's add command on the paths,\n"
               "      as dropped or as chosen in the file panel, into a document of the items; the document as\n"
               "      playlist --read prints it, then one line per path left out: skipped PATH REASON\n"
               "  find TEXT [--visible FIRST:LAST] [--selected ROW] [--previous] ITEM...  the playlist window's\n"
               "       search over the items' names: match ROW|none, wrapped yes|no, the count line\n"
               "  preview FILE [--seek S[,S...]]... [--step next|previous]... [--frames K|end] [--framelog LOG]\n"
               "          the clip preview on a recording sound output: precise seeks asked back to back, steps,\n"
               "          then K pictures played (end: to the end); each picture, scrub and audio step a line\n"
               "  inspect [--output-mode NAME] [--logos NAME,...] ITEM... --do CMD...  the clip inspector on a\n"
               "      validated document of the items; one JSON line per command (select=ROWS, pane=NAME, undo,\n"
               "      redo, playback=, resize=, logo=, reverse=on|off, volume=GAIN, db=DB and the Timeline's)\n"
               // usage: logos
               "  logos DIR [--then DIR2] [--actions ADIR] [--follow S]  the logo folder and the folder watch:\n"
               "        one JSON line per posted list of logo names and per reload of the action scripts; ends\n"
               "        S seconds (default 0) after the last folder's first scan\n"
               // usage: prefs
               "  prefs [--seed FILE.json] [--no-inputs] STEP...  the preferences window, offscreen, on a player\n"
               "        on the software output: open, pane=ID, output=TITLE, mode=NAME, apply, close,\n"
               "        answer=BUTTON and the Sources steps; a JSON line per step, then the window's state\n"
               // usage: switcher
               "  switcher --address A --port N [--clip-input K] [--seconds S]  the program's switcher connection\n"
               "           and routing, the setting on, for S seconds (default 10): connecting, connected PRODUCT\n"
               "           inputs N, input ID NAME external|internal, program ID, preview ID, transition POS,\n"
               "           start playback, stop playback, cue next, lost, retry SECONDS, log TEXT; one a line\n"
               // usage: gpi
               "  gpi --script FILE  the program's GPI routing and hub on scripted boxes, on a virtual clock in ms:\n"
               "      steps TIME set KEY VALUE, documents P..., arrive SERIAL [interface=N] [first=WORD|fail]\n"
               "      [open=CODE], leave SERIAL [interface=N], report SERIAL WORD, writes SERIAL CODE, output SERIAL\n"
               "      LINE YES|NO, pulse SERIAL LINE, tally stopped|paused|playing; prints TIME connect|disconnect\n"
               "      SERIAL, input|output SERIAL LINE YES|NO, write SERIAL WORD, log TEXT, action DOC OPERATION\n"
               // usage: tcp
               "  tcp --port N [--host 127.0.0.1] [--timeout S] STEP...  the TCP command client against a peer:\n"
               "      send:TEXT (escapes \\r \\n \\t \\\\ \\xHH), wait:MS, replies:N (else timeout, exit 3, after S\n"
               "      seconds, default 10), close; prints status N NAME, reply INDEX HEX|nil, queued N, elapsed S\n"
               // usage: midi
               "  midi ITEM[%%N/C]... [--learn-item I | --learn CONTROL.PART] [--note N/C]...  the playlist window's\n"
               "       MIDI side: items with input note N on channel C, learning for item I or a control's part\n"
               "       (1.0-4 transport, 2.0 loop, 3.0 chain, 4.0 cue, 5.0 key), then per note: note N/C -> play I,\n"
               "       -> none, or -> learned and stored item I note N/C | stored control C.P note N/C\n"
               // usage: sharefeed-client
               "  sharefeed-client NAME [--frames K] [--framelog LOG] [--wait S] [--try-write]  a client of a\n"
               "      running output's sharefeed, connecting for S seconds (default 10): connected NAME, info JSON,\n"
               "      write refused KIND or WRITABLE KIND HOW, latency us p50 E p99 F, frames N gaps G; LOG lines\n"
               "      INDEX PICTURE_MD5 SAMPLES AUDIO_MD5 VPTS APTS CC; exit 0 after K frames or gone, 1 short, 3\n"
               "      never connected\n"
               // usage: version-check
               "  version-check --feed URL [--app-id ID] [--version V] [--system-code N] [--site S] [--download URL]\n"
               "      the launch's check for a newer version against the feed URL/api/2/apps/ID (ID caldrane, V the\n"
               "      program's version, N this system's code unless given; the feed on this machine only): one line\n"
               "      {\"decision\": \"notify\"|\"none\", \"notification\": null|{title, subtitle, informative, buttons,\n"
               "      opens}}, exit 0 also when the feed fails\n"
               );
}

}  // namespace

// Runs one command per process. The order matters: process settings, then the platform variable,
// then the application object, then the string table, and only then the command. The exit code is
// 0 for help, 2 for a missing or unknown command, and otherwise whatever the command's function
// returns.
int main(int argc, char** argv) {
  // This and the file limit concern the whole process, so they are set once, ahead of the
  // application object and for every command alike.
  returnLargeFreedBlocksToTheSystem();
  SealedMemory::raiseOpenFileLimit();  // every picture holds a descriptor
  // The preferences window is made of widgets: that command runs a widget application, offscreen
  // unless a platform is named.
  const bool widgets = argc > 1 && std::strcmp(argv[1], "prefs") == 0;
  // Qt reads this variable while the QApplication is being built, so it has to be set before that.
  // A value the caller has already set is kept, which allows the window to be shown on a real
  // display. The choice of application looks only at argv[1], because Qt has not parsed anything
  // yet; prefs must therefore come straight after the program's name.
  if (widgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Held through the base class, so the rest of main is the same for both kinds. It lives until
  // main returns, because commands run event loops and timers that need an application object. The
  // other commands get the core application, which needs no display. Qt keeps referring to argc
  // and argv for as long as the object lives, which main's own parameters satisfy.
  std::unique_ptr<QCoreApplication> application =
      widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  // Installed before any command is chosen, so each of them runs with the table in place.
  installMainStringTable();
  // Drops the program's name. The list comes from Qt and not from argv, so for the widget
  // application the options Qt handles itself, such as -platform, have already been removed and do
  // not reach the command.
  QStringList arguments = app.arguments().mid(1);
  // The empty test must stay first, since the others read arguments[0]. Help is recognised only in
  // first place: in "tcp --help" the option goes to the tcp command, which refuses it as an
  // unknown argument.
  if (arguments.isEmpty() || arguments[0] == "--help" || arguments[0] == "-h") {
    // Help that was asked for is a result, so it goes to standard output with exit code 0. A
    // missing command is a mistake: the same text goes to standard error with code 2, and a script
    // reading standard output gets nothing.
    printUsage(arguments.isEmpty() ? stderr : stdout);
    return arguments.isEmpty() ? 2 : 0;
  }
  // Taken out of the list, so a command's function sees only its own arguments: "tcp --port 5000
  // close" hands over --port, 5000 and close.
  const QString command = arguments.takeFirst();
  // Names are compared whole and with their case, so "Timecode" is unknown. The first match
  // returns at once, and the function's value becomes the exit code of the process; tcp, for
  // example, passes on 3 when replies are missing. Every function has the same form: its
  // arguments, the stream for results and the stream for problems.
  if (command == "timecode") return runTimecodeCommand(arguments, stdout, stderr);
  if (command == "modes") return runModesCommand(arguments, stdout, stderr);
  if (command == "info") return runInfoCommand(arguments, stdout, stderr);
  if (command == "samples") return runSamplesCommand(arguments, stdout, stderr);
  if (command == "decode") return runDecodeCommand(arguments, stdout, stderr);
  if (command == "thumbnail") return runThumbnailCommand(arguments, stdout, stderr);
  // By the usage text this command writes raw sound data to standard output. Apart from the help
  // text, main keeps its own messages off that stream, and any message added here has to go to
  // standard error.
  if (command == "audio") return runAudioCommand(arguments, stdout, stderr);
  if (command == "play") return runPlayCommand(arguments, stdout, stderr);
  if (command == "session") return runSessionCommand(arguments, stdout, stderr);
  if (command == "playlist") return runPlaylistCommand(arguments, stdout, stderr);
  if (command == "scan") return runScanCommand(arguments, stdout, stderr);
  if (command == "player") return runPlayerCommand(arguments, stdout, stderr);
  if (command == "validate") return runValidateCommand(arguments, stdout, stderr);
  if (command == "add") return runAddCommand(arguments, stdout, stderr);
  if (command == "find") return runFindCommand(arguments, stdout, stderr);
  if (command == "preview") return runPreviewCommand(arguments, stdout, stderr);
  if (command == "inspect") return runInspectCommand(arguments, stdout, stderr);
  // command: logos
  if (command == "logos") return runLogosCommand(arguments, stdout, stderr);
  // command: prefs
  if (command == "prefs") return runPrefsCommand(arguments, stdout, stderr);
  // command: switcher
  if (command == "switcher") return runSwitcherCommand(arguments, stdout, stderr);
  // command: gpi
  if (command == "gpi") return runGpiCommand(arguments, stdout, stderr);
  // command: tcp
  if (command == "tcp") return runTcpCommand(arguments, stdout, stderr);
  // command: midi
  if (command == "midi") return runMidiCommand(arguments, stdout, stderr);
  // command: sharefeed-client
  if (command == "sharefeed-client") return runSharefeedClientCommand(arguments, stdout, stderr);
  // command: version-check
  if (command == "version-check") return runVersionCheckCommand(arguments, stdout, stderr);
  // Reached only when no name matched. The name is passed as a value and not as the format, so a
  // percent sign in it prints as it is.
  std::fprintf(stderr, "caldrane-probe: unknown command '%s'\n", command.toUtf8().constData());
  printUsage(stderr);
  // The same code as for a missing command, so a script can treat both as wrong use of the
  // program.
  return 2;
}
