// A writer that cannot do its job says so in French, waits for a key and
// leaves the game's file exactly as it was, with nothing left behind.
#include "tests/tools/tools_config_fixture.h"
#include "tools/config/writers.h"

namespace {

using toolstest::Main;
using toolstest::WriterTest;

// Runs each settings writer once in a situation where it must give up, then checks both what it
// says and that the game directory is unchanged. A table row names the writer, its arguments and
// the state of its file. The single test body puts that file in place, takes a listing, runs the
// writer and compares. The machine, the captured console and the key that answers the prompt come
// from WriterTest, set up anew for each row.
enum class Setup { none, plain, read_only };

// With Setup::none the test body never uses file, and size is 0. The writer itself sees only args,
// to which run() adds the program's name in front, so five strings here give an argc of 6.
struct FailureCase {
    const char* name;
    Main writer;
    std::vector<std::string> args;
    const char* file;  // host path under C:\GAME
    Setup setup;
    size_t size;  // of the file put there
    const char* message;
};

// Each row that expects this text gives one argument fewer than the same writer's other rows. For
// cfgdesc_main, four arguments and the program's name make an argc of 5, below the 6 it needs, so
// it returns before it opens or makes a file.
constexpr const char* kMissingArgs =
    "ERREUR: Ligne de commande incomplète, aucun fichier modifié\n";

// The Descent and generic writers make a file that is missing, so their rows for a file not found
// name a directory that does not exist. DescentTooShort is one byte short: the last value patched
// is 4 bytes long at offset 269, which needs 273 bytes, and the file has 272.
const FailureCase kFailures[] = {
    {"ZMissing",
     cfgz_main,
     {"Z.CFG", "2", "2F8", "3", "19200", "J"},
     "Z.CFG",
     Setup::none,
     0,
     "ERREUR: Fichier Z.CFG introuvable\n"},
    {"ZReadOnly",
     cfgz_main,
     {"Z.CFG", "2", "2F8", "3", "19200", "J"},
     "Z.CFG",
     Setup::read_only,
     200,
     "ERREUR: Fichier Z.CFG protégé en écriture, il n'a pas été modifié\n"},
    {"ZTooShort",
     cfgz_main,
     {"Z.CFG", "2", "2F8", "3", "19200", "J"},
     "Z.CFG",
     Setup::plain,
     172,
     "ERREUR: Fichier Z.CFG endommagé, il n'a pas été modifié\n"},
    {"ZShortCommandLine",
     cfgz_main,
     {"Z.CFG", "2", "2F8", "3", "19200"},
     "Z.CFG",
     Setup::plain,
     200,
     kMissingArgs},
    {"NfsMissing",
     cfgnfs_main,
     {"NFS.DAT", "2", "x", "1"},
     "NFS.DAT",
     Setup::none,
     0,
     "ERREUR: Fichier NFS.DAT introuvable\n"},
    {"NfsTooShort",
     cfgnfs_main,
     {"NFS.DAT", "2", "x", "1"},
     "NFS.DAT",
     Setup::plain,
     25384,
     "ERREUR: Fichier NFS.DAT endommagé, il n'a pas été modifié\n"},
    {"NfsShortCommandLine",
     cfgnfs_main,
     {"NFS.DAT", "2", "x"},
     "NFS.DAT",
     Setup::plain,
     26000,
     kMissingArgs},
    {"NfsSeTooShort",
     cfgnfsse_main,
     {"2", "9", "Nom"},
     "gamedata/config/config.dat",
     Setup::plain,
     24232,
     "ERREUR: Fichier gamedata/config/config.dat endommagé, il n'a pas été modifié\n"},
    {"NfsSeReadOnly",
     cfgnfsse_main,
     {"2", "9", "Nom"},
     "gamedata/config/config.dat",
     Setup::read_only,
     24300,
     "ERREUR 5: Répertoire de NEED FOR SPEED Special Edition non conforme\n"},
    {"DescentInAMissingDirectory",
     cfgdesc_main,
     {"NODIR\\DESC.CFG", "2", "2F8", "3", "9600"},
     "NODIR/DESC.CFG",
     Setup::none,
     0,
     "ERREUR: Fichier NODIR\\DESC.CFG introuvable\n"},
    {"DescentReadOnly",
     cfgdesc_main,
     {"DESC.CFG", "2", "2F8", "3", "9600"},
     "DESC.CFG",
     Setup::read_only,
     300,
     "ERREUR: Fichier DESC.CFG protégé en écriture, il n'a pas été modifié\n"},
    {"DescentTooShort",
     cfgdesc_main,
     {"DESC.CFG", "2", "2F8", "3", "9600"},
     "DESC.CFG",
     Setup::plain,
     272,
     "ERREUR: Fichier DESC.CFG endommagé, il n'a pas été modifié\n"},
    {"DescentShortCommandLine",
     cfgdesc_main,
     {"DESC.CFG", "2", "2F8", "3"},
     "DESC.CFG",
     Setup::none,
     0,
     kMissingArgs},
    {"TriadMissing",
     cfgtriad_main,
     {"SETUP.ROT", "1", "3F8", "4", "9600"},
     "SETUP.ROT",
     Setup::none,
     0,
     "ERREUR: Fichier SETUP.ROT introuvable\n"},
    {"TriadReadOnly",
     cfgtriad_main,
     {"SETUP.ROT", "1", "3F8", "4", "9600"},
     "SETUP.ROT",
     Setup::read_only,
     50,
     "ERREUR: Fichier SETUP.ROT protégé en écriture, il n'a pas été modifié\n"},
    {"TriadShortCommandLine",
     cfgtriad_main,
     {"SETUP.ROT", "1", "3F8", "4"},
     "SETUP.ROT",
     Setup::plain,
     50,
     kMissingArgs},
    {"ConquerMissing",
     cfgconq_main,
     {"CONQUER.INI", "x", "3F8", "4", "9600"},
     "CONQUER.INI",
     Setup::none,
     0,
     "ERREUR: Fichier CONQUER.INI introuvable\n"},
    {"ConquerReadOnly",
     cfgconq_main,
     {"CONQUER.INI", "x", "3F8", "4", "9600"},
     "CONQUER.INI",
     Setup::read_only,
     50,
     "ERREUR: Fichier CONQUER.INI protégé en écriture, il n'a pas été modifié\n"},
    {"RedAlertMissing",
     cfgredal_main,
     {"3F8", "4", "9600", "Bob"},
     "REDALERT.INI",
     Setup::none,
     0,
     "ERREUR: Fichier REDALERT.INI introuvable\n"},
    {"RedAlertShortCommandLine",
     cfgredal_main,
     {"3F8", "4", "9600"},
     "REDALERT.INI",
     Setup::plain,
     50,
     kMissingArgs},
    {"GenericInAMissingDirectory",
     cfggen_main,
     {"NODIR\\G.CFG", "A=B"},
     "NODIR/G.CFG",
     Setup::none,
     0,
     "ERREUR: Fichier NODIR\\G.CFG introuvable\n"},
    {"GenericReadOnly",
     cfggen_main,
     {"G.CFG", "A=B"},
     "G.CFG",
     Setup::read_only,
     50,
     "ERREUR: Fichier G.CFG protégé en écriture, il n'a pas été modifié\n"},
};

// Repeats a 30-byte block and cuts the result to n bytes: 50 gives one block and 20 bytes of the
// next, 0 gives an empty string. The block holds setting and section lines that text writers look
// for, so an unwanted rewrite would show.
std::string text_of(size_t n) {
    std::string s;
    while (s.size() < n) s += "A=1\r\nIRQ=5\r\n[SerialDefaults]\r\n";
    return s.substr(0, n);
}

class WriterFailures : public WriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriterFailures, SayWhyAndLeaveTheFileAlone) {
    const FailureCase& c = GetParam();
    const std::string before = text_of(c.size);
    if (c.setup != Setup::none) put_game(c.file, before);
    if (c.setup == Setup::read_only) make_read_only(c.file);
    // Taken after the setup, so that a file newly made or a temporary one left behind shows up as
    // a difference.
    const auto files = listing();
    EXPECT_EQ(run(c.writer, c.args), 1);
    const std::string out = console();
    const std::string expected = std::string(c.message) + "Tapez une touche pour continuer\n";
    // Only the end of the output is compared, so a writer may print other lines first. Shorter
    // output has to stop the test here: the subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(out.size(), expected.size()) << out;
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
    EXPECT_EQ(keys_given(), 1);
    EXPECT_FALSE(waited_unasked());
    EXPECT_EQ(listing(), files);
    if (c.setup != Setup::none) {
        EXPECT_EQ(game_file(c.file), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WriterFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
