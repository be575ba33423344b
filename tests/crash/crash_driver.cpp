// Drives the store the way the windows do (a login's settings writes, a contact added or
// deleted and the contact list written), so crash_loop.py can kill it at random moments and
// check the files it leaves.
//
//   crash_driver run <dir> <seed> <progress-file>   store calls forever, numbered from 1; after
//                                                    call n returns, "n\n" goes to the progress file
//   crash_driver replay <dir> <seed> <count>         the first <count> calls of that seed, then stop
//   crash_driver check <dir>                          the files are whole and parseable (exit 0)
//   crash_driver refused <dir>                        every kind of write fails with its text and
//                                                    leaves both files as they were (a full or
//                                                    read-only folder)

#include "store/ContactListFile.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "store/StoreError.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zarvo::store;

namespace {

const std::string PasswordPrefix = "pw-";

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sequence of store calls for a seed, each a separate step, as the windows make them.
class Script {
public:
    Script(fs::path dir, unsigned seed) : dir_(std::move(dir)), ini_(dir_ / keys::SettingsFile), random_(seed)
    {
        try {
            names_ = ReadContactList(dir_ / keys::ContactListFile);
        } catch (const StoreError&) {
            // No list yet: the first contact added creates it.
        }
    }

    // Runs calls until `limit` (negative: no limit); after each, tells `done` its number.
    void run(long limit, const std::function<void(long)>& done)
    {
        long n = 0;
        auto step = [&](const std::function<void()>& call) {
            if (limit >= 0 && n >= limit)
                return false;
            call();
            done(++n);
            return true;
        };
        while (limit < 0 || n < limit) {
            const unsigned choice = random_() % 10;
            if (choice < 3) {
                // A good login: saveAccount, the whole account in one change. The password
                // starts with the user's name, so check() can tell a mixed-up account.
                const std::string user = "user" + std::to_string(random_() % 50);
                std::string password = PasswordPrefix + user;
                for (unsigned i = 0, len = 4 + random_() % 12; i < len; ++i)
                    password.push_back(char(random_() % 256));  // any byte, CR and NUL included
                const std::string scrambled = ScramblePassword(password);
                const std::string remember = random_() % 2 ? "1" : "0";
                const std::string mail = user + "@zarvo.example";
                const IniFile::Entry account[] = {
                    {keys::Username, user}, {keys::Parol, scrambled, true}, {keys::Mail, mail}, {keys::Remember, remember}};
                if (!step([&] { ini_.WriteStrings(keys::MainSection, account); }))
                    return;
            } else if (choice < 7 || names_.empty()) {
                // A contact added: saveContact, then the list.
                const std::string name = std::string(random_() % 2 ? "Şəhla " : "Kamran ") + std::to_string(random_() % 40);
                const std::string image = std::to_string(random_() % 15);
                const std::string email = "c" + std::to_string(random_() % 99) + "@zarvo.example";
                const std::string age = std::to_string(10 + random_() % 61);
                const IniFile::Entry contact[] = {
                    {keys::Name, name},   {keys::Email, email}, {keys::Country, "Azərbaycan"},
                    {keys::City, "Bakı"}, {keys::Age, age},     {keys::Cins, random_() % 2 ? "Kişi" : "Qadın"},
                    {keys::Image, image}};
                // The contact's section in one change, as the add-contact dialog writes it.
                if (!step([&] { ini_.WriteStrings(name, contact); }))
                    return;
                names_.push_back(name);
                if (!step([&] { WriteContactList(dir_ / keys::ContactListFile, names_); }))
                    return;
            } else {
                // A contact deleted: Sil1Click, the list first.
                const std::size_t row = random_() % names_.size();
                const std::string name = names_[row];
                names_.erase(names_.begin() + std::ptrdiff_t(row));
                if (!step([&] { WriteContactList(dir_ / keys::ContactListFile, names_); }))
                    return;
                if (!step([&] { ini_.DeleteKey(name, keys::Name); }))
                    return;
            }
        }
    }

private:
    fs::path dir_;
    IniFile ini_;
    std::mt19937 random_;
    std::vector<std::string> names_;
};

int fail(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// Whole and parseable: the list reads, every listed contact's keys read, and the main section,
// all of one login. The two files agree once the program's start has reconciled them: every
// listed contact has its name (no row without a caption), and every contact that has one is
// listed (so the duplicate check refuses only what the list shows).
int check(const fs::path& dir)
{
    try {
        IniFile ini(dir / keys::SettingsFile);
        for (const char* key : {keys::Username, keys::Mail, keys::Remember})
            (void)ini.ReadString(keys::MainSection, key);
        const std::string user = ini.ReadString(keys::MainSection, keys::Username);
        const std::string password = UnscramblePassword(ini.ReadBytes(keys::MainSection, keys::Parol));
        if (!user.empty() && !password.starts_with(PasswordPrefix + user))
            return fail("the password of another login than " + user);
        if (!user.empty() && ini.ReadString(keys::MainSection, keys::Mail) != user + "@zarvo.example")
            return fail("the mail address of another login than " + user);
        std::vector<std::string> listed;
        if (fs::exists(dir / keys::ContactListFile))
            listed = ReadContactList(dir / keys::ContactListFile);
        for (const std::string& name : listed) {
            if (name.empty())
                return fail("an empty line in the contact list");
            (void)ini.ReadString(name, keys::Email);
            (void)ini.ReadString(name, keys::Image);
        }
        const std::vector<std::string> names = ReconciledContactList(ini, listed);
        for (const std::string& name : names) {
            if (ini.ReadString(name, keys::Name) != name)
                return fail("a listed contact without its name after the start: " + name);
        }
        for (const std::string& section : ini.Sections()) {
            if (ini.ReadString(section, keys::Name).empty())
                continue;
            if (std::find(names.begin(), names.end(), section) == names.end())
                return fail("a contact the list does not show after the start: " + section);
        }
        const std::string text = fileText(dir / keys::SettingsFile);
        if (!text.empty() && !text.ends_with("\r\n"))
            return fail("the settings file does not end with a line break");
    } catch (const StoreError& e) {
        return fail(std::string("unreadable: ") + e.what());
    }
    return 0;
}

int refused(const fs::path& dir)
{
    const fs::path iniPath = dir / keys::SettingsFile;
    const fs::path listPath = dir / keys::ContactListFile;
    const std::string iniBefore = fileText(iniPath);
    const std::string listBefore = fileText(listPath);
    IniFile ini(iniPath);
    const std::string iniRefusal = "Unable to write to " + fs::absolute(iniPath).string();
    int problems = 0;
    auto expect = [&](const char* what, const std::string& text, const std::function<void()>& call) {
        try {
            call();
            std::fprintf(stderr, "%s: passed although the folder refuses writes\n", what);
            ++problems;
        } catch (const StoreError& e) {
            if (!std::string(e.what()).starts_with(text)) {
                std::fprintf(stderr, "%s: \"%s\", wanted \"%s\"\n", what, e.what(), text.c_str());
                ++problems;
            }
        }
        if (fileText(iniPath) != iniBefore || fileText(listPath) != listBefore) {
            std::fprintf(stderr, "%s: a file changed\n", what);
            ++problems;
        }
    };
    const std::string longValue(1500, 'v');
    expect("login: Username", iniRefusal, [&] { ini.WriteString(keys::MainSection, keys::Username, "vali"); });
    expect("login: Parol", iniRefusal, [&] { ini.WriteBytes(keys::MainSection, keys::Parol, std::string("\0\r\n", 3)); });
    expect("login: Mail", iniRefusal, [&] { ini.WriteString(keys::MainSection, keys::Mail, "vali@zarvo.example"); });
    expect("login: Yadda saxla", iniRefusal, [&] { ini.WriteString(keys::MainSection, keys::Remember, "0"); });
    const IniFile::Entry account[] = {{keys::Username, "vali"},
                                      {keys::Parol, std::string_view("\0\r\n", 3), true},
                                      {keys::Mail, "vali@zarvo.example"},
                                      {keys::Remember, "1"}};
    expect("login: whole account", iniRefusal, [&] { ini.WriteStrings(keys::MainSection, account); });
    expect("profile: Foto", iniRefusal, [&] { ini.WriteString(keys::MainSection, keys::Foto, "/home/vali/" + longValue); });
    expect("add contact: new section", iniRefusal, [&] { ini.WriteString("Yeni Kontakt", keys::Name, "Yeni Kontakt"); });
    expect("add contact: Image", iniRefusal, [&] { ini.WriteString("Leyla", keys::Image, "9"); });
    const IniFile::Entry contact[] = {{keys::Name, "Yeni"}, {keys::Email, "yeni@zarvo.example"}, {keys::Image, "3"}};
    expect("add contact: whole section", iniRefusal, [&] { ini.WriteStrings("Yeni", contact); });
    expect("contact list", "Cannot create file \"" + listPath.string() + "\"", [&] {
        WriteContactList(listPath, {"Leyla", "Kamran", "Yeni Kontakt", longValue});
    });
    // A refused deletion passes unnoticed, and changes nothing.
    ini.DeleteKey("Leyla", keys::Name);
    if (fileText(iniPath) != iniBefore) {
        std::fprintf(stderr, "delete: the settings file changed\n");
        ++problems;
    }
    // Nothing half-written is left beside the files.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".Zarvo.ini.") || name.starts_with(".userlist.zv.")) {
            std::fprintf(stderr, "temporary file left: %s\n", name.c_str());
            ++problems;
        }
    }
    return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "run" && argc == 5) {
        const int progress = ::open(argv[4], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (progress < 0)
            return fail("cannot open the progress file");
        Script script(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
        script.run(-1, [progress](long n) {
            const std::string line = std::to_string(n) + "\n";
            if (::write(progress, line.data(), line.size()) != ssize_t(line.size()))
                std::exit(2);
        });
        return 0;
    }
    if (mode == "replay" && argc == 5) {
        Script script(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
        script.run(std::strtol(argv[4], nullptr, 10), [](long) {});
        return 0;
    }
    if (mode == "check" && argc == 3)
        return check(argv[2]);
    if (mode == "refused" && argc == 3)
        return refused(argv[2]);
    std::fprintf(stderr, "usage: crash_driver run|replay|check|refused ...\n");
    return 64;
}
