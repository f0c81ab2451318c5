#!/usr/bin/python3
# check-sepolicy-access.py POLICY ACCESSES README --file-contexts FILE... --property-contexts FILE...
#                          --service-contexts FILE...
#
# Asks a compiled policy whether it grants each access that ACCESSES (sepolicy/accesses) lists,
# as `sesearch -A` answers (setools, the library sesearch is; a rule on an attribute counts for
# each of its types); labels come from the contexts files as a device resolves them. Also checks that ACCESSES has a row for every
# row of README's table "What the daemon needs on a device", and no other. Prints each access
# the policy does not grant, with the sesearch command that shows it, and exits 1 if any.
# The Debian python3 (/usr/bin/python3) is the one setools is installed for.

import argparse
import functools
import subprocess
import sys

import setools

TABLE_HEADING = "## What the daemon needs on a device"
DEFAULT_SUBJECT = "zudiagnosed"
# get_prop() and set_prop() of AOSP's te_macros: reading a property maps its area; setting one
# also talks to init's property service.
PROP_READ = ("file", ["open", "read", "getattr", "map"])
PROP_SET = [("property_service", ["set"])]
PROP_SOCKET = [("property_socket", "sock_file", ["write"]),
               ("init", "unix_stream_socket", ["connectto"])]
# matchpathcon's names for the file classes.
MATCHPATHCON_MODE = {"dir": "dir", "file": "file", "lnk_file": "lnk_file", "blk_file": "blk_file",
                     "chr_file": "chr_file", "sock_file": "sock_file", "fifo_file": "pipe"}


def readme_rows(readme):
    """The first cell of each row of the README's table, as written."""
    rows, inside, seen_table = [], False, False
    with open(readme, encoding="utf-8") as text:
        for line in text:
            if line.startswith("## "):
                inside = line.strip() == TABLE_HEADING
                continue
            if not inside:
                continue
            if line.startswith("|"):
                seen_table = True
                cell = line.split("|")[1].strip()
                if cell != "what" and not set(cell) <= set("-: "):
                    rows.append(cell)
            elif seen_table:
                break
    return rows


def accesses(path):
    """[(row, [(negated, subject, words, where)])] in the order of the file."""
    rows = []
    subject = DEFAULT_SUBJECT
    with open(path, encoding="utf-8") as text:
        for number, raw in enumerate(text, 1):
            # A row's name is the README's cell, "#" and all; elsewhere "#" starts a comment.
            line = raw.strip() if raw.startswith("row ") else raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("row "):
                rows.append((line[4:].strip(), []))
                subject = DEFAULT_SUBJECT
                continue
            if not rows:
                sys.exit(f"{path}:{number}: an access before the first row")
            words = line.split()
            if words[0] == "as":
                subject = words[1]
                continue
            negated = words[0] == "not"
            if negated:
                words = words[1:]
            rows[-1][1].append((negated, subject, words, f"{path}:{number}"))
    return rows


class Policy:
    def __init__(self, args):
        self.policy = setools.SELinuxPolicy(args.policy)
        # (source, target, class) -> the permissions allow rules give; read once, as one
        # TERuleQuery per access would read them all again.
        self.rules = {}
        # (source, target, class) -> the default type of type_transition rules
        self.transitions = {}
        for rule in self.policy.terules():
            key = (str(rule.source), str(rule.target), str(rule.tclass))
            if rule.ruletype == setools.TERuletype.allow:
                self.rules.setdefault(key, set()).update(rule.perms)
            elif rule.ruletype == setools.TERuletype.type_transition:
                self.transitions[key] = str(rule.default)
        self.file_contexts = args.file_contexts
        self.properties = self.read_contexts(args.property_contexts)
        self.services = {name: context for name, context, _ in self.read_contexts(
            args.service_contexts)}

    @staticmethod
    def read_contexts(paths):
        """(name, type, exact) of each line of property or service contexts files."""
        entries = []
        for path in paths:
            with open(path, encoding="utf-8") as text:
                for line in text:
                    words = line.split("#", 1)[0].split()
                    if len(words) >= 2:
                        entries.append((words[0], words[1].split(":")[2],
                                        len(words) > 2 and words[2] == "exact"))
        return entries

    def unknown_labels(self, args):
        """"FILE: TYPE" for each context of the contexts files whose type the policy lacks, as
        AOSP's checkfc finds them."""
        types = {str(t) for t in self.policy.types()}
        found = []
        for path in [args.file_contexts] + args.property_contexts + args.service_contexts:
            with open(path, encoding="utf-8") as text:
                for line in text:
                    for word in line.split("#", 1)[0].split():
                        if word.startswith("u:object_r:") and word.split(":")[2] not in types:
                            found.append(f"{path}: {word.split(':')[2]}")
        return found

    @functools.lru_cache(maxsize=None)
    def file_label(self, path, tclass):
        # The label a device gives |path|: its file_contexts, read as libselinux reads them.
        combined = subprocess.run(
            ["matchpathcon", "-m", MATCHPATHCON_MODE[tclass], "-f", self.file_contexts, path],
            capture_output=True, text=True)
        if combined.returncode != 0:
            raise LookupError(f"no file_contexts entry labels {path}: {combined.stderr.strip()}")
        return combined.stdout.split()[-1].split(":")[2]

    def property_label(self, name):
        # As init's property service resolves a name: an exact entry, else the longest prefix.
        best = None
        for entry, label, exact in self.properties:
            if entry == name and exact:
                return label
            if not exact and name.startswith(entry) and (best is None or len(entry) > len(best[0])):
                best = (entry, label)
        if best is None:
            raise LookupError(f"no property_contexts entry labels {name}")
        return best[1]

    def service_label(self, name):
        if name not in self.services:
            raise LookupError(f"no service_contexts entry labels {name}")
        return self.services[name]

    def genfs_label(self, suffix):
        matches = [g for g in self.policy.genfscons()
                   if g.fs == "sysfs" and (g.path == suffix or g.path.endswith("/" + suffix.lstrip("/")))]
        if len(matches) != 1:
            raise LookupError(f"{len(matches)} genfscon sysfs entries end in {suffix}; one must")
        return str(matches[0].context.type_)

    @functools.lru_cache(maxsize=None)
    def names(self, name):
        """|name| and, for a type, every attribute it has: what a rule may name it by."""
        try:
            return {name} | {str(a) for a in self.policy.lookup_type(name).attributes()}
        except setools.exception.InvalidType:
            self.policy.lookup_typeattr(name)  # an attribute stands for itself; else InvalidType
            return {name}

    def missing(self, subject, target, tclass, perms):
        """The permissions of |perms| that no allow rule grants |subject| on |target|:|tclass|,
        as sesearch -A finds them (a rule on an attribute counts for each of its types)."""
        try:
            sources, targets = self.names(subject), self.names(target)
        except setools.exception.InvalidType as error:
            return [f"({error})"]
        granted = set()
        for source in sources:
            for rule_target in targets:
                granted |= self.rules.get((source, rule_target, tclass), set())
        return [p for p in perms if p not in granted]

    def transition(self, subject, target):
        """The domain a type_transition puts |subject| in when it executes |target|, or None."""
        for source in self.names(subject):
            for rule_target in self.names(target):
                if (source, rule_target, "process") in self.transitions:
                    return self.transitions[(source, rule_target, "process")]
        return None

    def sesearch(self, subject, target, tclass, perms):
        return f"sesearch -A -s {subject} -t {target} -c {tclass} -p {','.join(perms)} policy.bin"


def demands(policy, subject, words):
    """(target type, class, perms, what, own) that one line of ACCESSES demands of |subject|;
    own is false for what reaching it takes (the folders above a path, the property service),
    which a "not" line still demands."""
    kind = words[0]
    if kind == "none":
        return []
    if kind == "type":
        target, tclass, perms = words[1], words[2], words[3:]
        return [(subject if target == "self" else target, tclass, perms, target, True)]
    if kind == "file":
        path, tclass, perms = words[1], words[2], words[3:]
        # Reaching |path| searches every folder above it.
        result = []
        parts = path.strip("/").split("/")
        for depth in range(len(parts)):
            folder = "/" + "/".join(parts[:depth])
            result.append((policy.file_label(folder, "dir"), "dir", ["search"], folder, False))
        result.append((policy.file_label(path, tclass), tclass, perms, path, True))
        return result
    if kind == "runs":
        # |subject| executing PATH enters DOMAIN by a type_transition, as init_daemon_domain()
        # makes it: the transition itself, and PATH as an entrypoint of DOMAIN.
        path, domain = words[1], words[2]
        label = policy.file_label(path, "file")
        entered = policy.transition(subject, label)
        if entered != domain:
            raise LookupError(f"{subject} executing {path} ({label}) enters "
                              f"{entered or 'no domain of its own'}, not {domain}")
        return [(label, "file", ["execute", "read", "open", "getattr"], path, True),
                (domain, "process", ["transition"], domain, True)]
    if kind == "entrypoint":
        label = policy.file_label(words[1], "file")
        return [(label, "file", ["entrypoint", "execute", "read", "open", "getattr", "map"],
                 words[1], True)]
    if kind == "genfs":
        return [(policy.genfs_label(words[1]), words[2], words[3:], "sysfs " + words[1], True)]
    if kind == "service":
        return [(policy.service_label(words[1]), "service_manager", words[2:], words[1], True)]
    if kind == "prop":
        name, how = words[1], words[2]
        label = policy.property_label(name)
        if how == "get":
            return [(label, PROP_READ[0], PROP_READ[1], name, True)]
        return ([(label, PROP_READ[0], PROP_READ[1], name, False)] +
                [(t, c, p, name, False) for t, c, p in PROP_SOCKET] +
                [(label, c, p, name, True) for c, p in PROP_SET])
    raise ValueError(f"unknown kind of access '{kind}'")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("policy")
    parser.add_argument("accesses")
    parser.add_argument("readme")
    parser.add_argument("--file-contexts", required=True)
    parser.add_argument("--property-contexts", nargs="+", required=True)
    parser.add_argument("--service-contexts", nargs="+", required=True)
    args = parser.parse_args()

    policy = Policy(args)
    rows = accesses(args.accesses)
    faults = [f"a context names a type the policy lacks: {label}"
              for label in policy.unknown_labels(args)]
    listed = [name for name, _ in rows]
    for name in readme_rows(args.readme):
        if name not in listed:
            faults.append(f"README row '{name}' has no row in {args.accesses}")
    for name in listed:
        if name not in readme_rows(args.readme):
            faults.append(f"{args.accesses}: row '{name}' is not a row of the README's table")

    checked = 0
    for name, lines in rows:
        if not lines:
            faults.append(f"{args.accesses}: row '{name}' says nothing (write 'none' if so)")
        for negated, subject, words, where in lines:
            try:
                wanted = demands(policy, subject, words)
            except (LookupError, ValueError) as error:
                faults.append(f"{where}: {error}")
                continue
            for target, tclass, perms, what, own in wanted:
                checked += 1
                missing = policy.missing(subject, target, tclass, perms)
                if negated and own and len(missing) < len(perms):
                    granted = [p for p in perms if p not in missing]
                    faults.append(f"{where}: '{name}': {subject} must not have {target}:{tclass} "
                                  f"{{ {' '.join(granted)} }} ({what}); see: "
                                  + policy.sesearch(subject, target, tclass, granted))
                elif (not negated or not own) and missing:
                    faults.append(f"{where}: '{name}': not granted to {subject}: {target}:{tclass} "
                                  f"{{ {' '.join(missing)} }} ({what}); see: "
                                  + policy.sesearch(subject, target, tclass, perms))
    for fault in faults:
        print("check-sepolicy: " + fault, file=sys.stderr)
    if faults:
        print("check-sepolicy: (check-sepolicy.sh --keep keeps policy.bin)", file=sys.stderr)
        return 1
    print(f"check-sepolicy: {checked} accesses of {len(rows)} rows granted as the README's table "
          "says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
