#pragma once

// A stand-in ExifTool of our own, a small Perl script that speaks the stay-open
// protocol: it collects argument lines and, at "-executeN", prints for each file
// a short TagDump ("File Name" and "Make: Fake") and then "{readyN}"; "-ver"
// prints a version ($VELMORA_FAKE_EXIFTOOL_VERSION, else "99.01");
// "-stay_open" "False" ends it. Run with other arguments than "-stay_open", it
// answers "-ver" and "-listx" (a tag list of a few tables, one of them named
// after the version) at once. When $VELMORA_FAKE_EXIFTOOL_LOG names a file, each
// such run ("run" and its arguments) and each file read ("read" and its path)
// adds a line to it. A file name containing "slow"
// takes 0.6 s, one containing "hang" is never answered, and one containing
// "huge" gets a TagDump of 256 MB (a "Comment" of that length). One containing
// "early" is read the moment its request arrives: its first line becomes the
// TagDump's Make, "<file>.read" is left beside it to say so, and the answer
// follows once the file's content differs from what was read (at most 2 s
// later), so the answer is of the content before a change made meanwhile.
// When $VELMORA_FAKE_EXIFTOOL_LISTING names a file (one real listing), every
// file's TagDump is its "File Name" and that listing, each date in it replaced
// by one made from the first number in the file's name (2020-01-01 plus 601 s a
// step): a million files get listings of realistic size without ExifTool.
//
// As a standalone distribution, its code lives in lib/FakeTool.pm beside the
// script's real location, which the script finds through its links; a copy of
// the script alone cannot run.

#include <QDir>
#include <QFile>
#include <QString>

namespace velmora::test
{

inline const char *const kFakeExifToolCode = R"PERL(
package FakeTool;
use strict;
use warnings;
sub first_line {
    my ($path) = @_;
    open(my $in, '<', $path) or return undef;
    my $line = <$in>;
    close $in;
    chomp $line if defined $line;
    return $line;
}
sub version { return defined $ENV{VELMORA_FAKE_EXIFTOOL_VERSION} ? $ENV{VELMORA_FAKE_EXIFTOOL_VERSION} : '99.01'; }
sub note {
    my ($line) = @_;
    my $log = $ENV{VELMORA_FAKE_EXIFTOOL_LOG};
    return unless defined $log && length $log;
    open(my $out, '>>', $log) or return;
    print $out "$line\n";
    close $out;
}
sub tag_list {
    my $version = version();
    print "<?xml version='1.0' encoding='UTF-8'?>\n<taginfo>\n";
    print "<table name='Extra' g0='File' g1='File' g2='Other'>\n";
    print " <tag id='FileName' name='FileName' type='?' writable='true'>\n";
    print "  <desc lang='en'>File Name</desc>\n </tag>\n</table>\n";
    print "<table name='Exif::Main' g0='EXIF' g1='IFD0' g2='Image'>\n";
    print " <tag id='271' name='Make' type='string' writable='true'>\n";
    print "  <desc lang='en'>Make</desc>\n </tag>\n";
    print " <tag id='272' name='Model' type='string' writable='true'>\n";
    print "  <desc lang='en'>Camera Model Name</desc>\n </tag>\n</table>\n";
    print "<table name='Fake::Main' g0='Fake' g1='Fake' g2='Other'>\n";
    print " <tag id='1' name='ListedBy' type='?' writable='false'>\n";
    print "  <desc lang='en'>Listed By $version</desc>\n </tag>\n</table>\n";
    print "</taginfo>\n";
}
sub run {
    $| = 1;
    if (@ARGV && $ARGV[0] ne '-stay_open') {
        note("run @ARGV");
        if (grep { $_ eq '-listx' } @ARGV) { tag_list(); exit 0; }
        if (grep { $_ eq '-ver' } @ARGV) { print version(), "\n"; exit 0; }
        exit 1;
    }
    my @args;
    my $listing;
    my $template = $ENV{VELMORA_FAKE_EXIFTOOL_LISTING};
    if (defined $template && length $template && open(my $in, '<', $template)) {
        local $/;
        $listing = <$in>;
        close $in;
        $listing = join('', grep { !/^File Name\s*:/ } split(/^/, $listing));
    }
    while (defined(my $line = <STDIN>)) {
        chomp $line;
        if ($line =~ /^-execute(\d*)$/) {
            my $id = $1;
            for my $arg (@args) {
                if ($arg eq '-ver') { print version(), "\n"; next; }
                next if $arg =~ /^-/;
                note("read $arg");
                my ($name) = $arg =~ m{([^/]*)$};
                sleep 1000 if $name =~ /hang/;
                select(undef, undef, undef, 0.6) if $name =~ /slow/;
                my $make = 'Fake';
                if ($name =~ /early/) {
                    my $read = first_line($arg);
                    $make = $read if defined $read && length $read;
                    if (open(my $mark, '>', "$arg.read")) { close $mark; }
                    for (1 .. 200) {
                        my $now = first_line($arg);
                        last if !defined $now || !defined $read || $now ne $read;
                        select(undef, undef, undef, 0.01);
                    }
                }
                print "File Name                       : $name\n";
                if (defined $listing) {
                    my ($n) = $name =~ /(\d+)/;
                    my @t = gmtime(1577836800 + 601 * (defined $n ? $n : 0));
                    my $date = sprintf('%04d:%02d:%02d %02d:%02d:%02d',
                                       $t[5] + 1900, $t[4] + 1, $t[3], $t[2], $t[1], $t[0]);
                    (my $text = $listing) =~ s/\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/$date/g;
                    print $text;
                    next;
                }
                print "Make                            : $make\n";
                if ($name =~ /huge/) {
                    my $line = ('x' x 1023) . "\n";
                    print "Comment                         : ";
                    print $line for 1 .. 262144;
                }
            }
            print "{ready$id}\n";
            @args = ();
        } elsif ($line eq 'False' && @args && $args[-1] eq '-stay_open') {
            exit 0;
        } else {
            push @args, $line;
        }
    }
}
1;
)PERL";

inline bool WriteFile(const QString &path, const QByteArray &bytes, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

// Writes the self-contained fake as `folder`/exiftool and returns its path; ""
// on failure.
inline QString WriteFakeExifTool(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("exiftool"));
    const QByteArray script =
        QByteArray("#!/usr/bin/perl\n") + kFakeExifToolCode + "package main;\nFakeTool::run();\n";
    return WriteFile(path, script, true) ? path : QString();
}

// Writes the standalone layout: `folder`/dist/exiftool with dist/lib/FakeTool.pm
// (left out with `withLib` false, so no way of starting it works), and the link
// `folder`/bin/exiftool to the script, as found on PATH. Returns the link; "" on
// failure.
inline QString WriteStandaloneFake(const QString &folder, bool withLib = true)
{
    const QDir root(folder);
    if (!root.mkpath(QStringLiteral("dist/lib")) || !root.mkpath(QStringLiteral("bin")))
        return {};
    const QString script = root.filePath(QStringLiteral("dist/exiftool"));
    if (!WriteFile(script,
                   "#!/usr/bin/perl -w\n"
                   "use FindBin;\n"
                   "use lib \"$FindBin::RealBin/lib\";\n"
                   "use FakeTool;\n"
                   "FakeTool::run();\n",
                   true))
        return {};
    if (withLib &&
        !WriteFile(root.filePath(QStringLiteral("dist/lib/FakeTool.pm")), kFakeExifToolCode, false))
        return {};
    const QString link = root.filePath(QStringLiteral("bin/exiftool"));
    if (!QFile::link(QStringLiteral("../dist/exiftool"), link))
        return {};
    return link;
}

} // namespace velmora::test
