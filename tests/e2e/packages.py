"""Where an end-to-end run puts the program: a fresh folder of its own with its assets and two
contacts in the address book, or the Debian package's tree as dpkg lays it out, with a home whose
data folder the old launcher filled (Installing, a part of every Session)."""

import glob
import os
import shutil
import time

from harness import Failed, run

CONTACTS = [("Aygün", "aygun@zarvo.example", "Bakı", 24, "Qadın", 3),
            ("Rəşad", "resad@zarvo.example", "Gəncə", 31, "Kişi", 8)]


def tree(root):
    """Every path under root with its kind, size and mode: what a run may not change."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_size)
    return out


class Installing:
    def install(self):
        # The program and its assets in one folder, no account stored yet; the address book
        # holds two contacts, whose list file is dated back so that the exit's write shows.
        shutil.copytree(self.args.assets, self.app_dir, ignore=shutil.ignore_patterns("CMakeLists.txt"))
        shutil.copy2(self.args.program, os.path.join(self.app_dir, "ZARVO"))
        with open(os.path.join(self.app_dir, "Zarvo.ini"), "w", encoding="utf-8", newline="\r\n") as f:
            for name, mail, city, age, sex, image in CONTACTS:
                f.write(f"[{name}]\nName={name}\nEmail={mail}\nCountry=Azərbaycan\nCity={city}\n"
                        f"Age={age}\nCins={sex}\nImage={image}\n")
        userlist = os.path.join(self.app_dir, "userlist.zv")
        with open(userlist, "wb") as f:
            f.write(b"".join(c[0].encode() + b"\r\n" for c in CONTACTS))
        os.utime(userlist, (time.time() - 86400, time.time() - 86400))

    def install_package(self, package_dir):
        # As dpkg lays the package out, with a home whose data folder the old launcher filled:
        # its copy of the program, links into /opt/zarvo-live, the user's two files (the list
        # readable by all, as the old program wrote it) and a file of the user's own.
        debs = glob.glob(os.path.join(package_dir, "zarvo-live_*.deb"))
        if len(debs) != 1:
            raise Failed(f"expected one zarvo-live_*.deb in {package_dir}, found {debs}")
        self.root = os.path.join(self.work, "root")
        run(["dpkg-deb", "-x", debs[0], self.root])
        self.app_dir = os.path.join(self.root, "usr", "lib", "zarvo-live")
        shutil.copy2(self.args.program, os.path.join(self.app_dir, "ZARVO"))
        self.home = os.path.join(self.work, "home")
        self.user_dir = os.path.join(self.home, ".local", "share", "zarvo-live")
        os.makedirs(self.user_dir)
        self.env["HOME"] = self.home
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            self.env.pop(name, None)
        shutil.copy2(self.args.program, os.path.join(self.user_dir, "ZARVO"))
        for name in ("pics", "icons", "sounds", "flash", "Skins", "country.txt", "city.txt"):
            os.symlink(f"/opt/zarvo-live/{name}", os.path.join(self.user_dir, name))
        with open(os.path.join(self.user_dir, "notes.txt"), "w") as f:
            f.write("mine\n")
        with open(os.path.join(self.user_dir, "Zarvo.ini"), "w", encoding="utf-8", newline="\r\n") as f:
            for name, mail, city, age, sex, image in CONTACTS:
                f.write(f"[{name}]\nName={name}\nEmail={mail}\nCountry=Azərbaycan\nCity={city}\n"
                        f"Age={age}\nCins={sex}\nImage={image}\n")
        os.chmod(os.path.join(self.user_dir, "Zarvo.ini"), 0o600)
        userlist = os.path.join(self.user_dir, "userlist.zv")
        with open(userlist, "wb") as f:
            f.write(b"".join(c[0].encode() + b"\r\n" for c in CONTACTS))
        os.chmod(userlist, 0o644)
        os.utime(userlist, (time.time() - 86400, time.time() - 86400))
        self.installed_files = tree(self.root)
