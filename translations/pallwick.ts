<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>AboutView</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get, open and update every Pallwick app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visit %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppCard</name>
    <message>
        <source>Soon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download %1 and copy it into Applications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download %1 %2 and swap it in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide details for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show details for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppDetails</name>
    <message>
        <source>What&apos;s new</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go Back to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put back version %1 of %2, which the last update replaced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update %1 with the others again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep %1 at this version: Update All leaves it out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Bin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Released %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest release</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 download</source>
        <extracomment>%1 is a size such as &quot;18.4 MB&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 or later</source>
        <extracomment>%1 is the system&apos;s name, %2 its version</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has %2 %3</source>
        <extracomment>%1 is &quot;This computer&quot;, %2 the system&apos;s name, %3 its version here</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>See It on %1</source>
        <extracomment>%1 is the maker&apos;s site host</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moves %1 to the Bin. Its settings stay on %2.</source>
        <extracomment>%1 is the app&apos;s name, %2 &quot;this computer&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CatalogProblem</name>
    <message>
        <source>The list of apps couldn&apos;t be loaded. Try again in a minute.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be reached, so this is the list from %2.</source>
        <extracomment>%1 is the maker&apos;s site, %2 when the list shown was fetched</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re offline and there&apos;s no saved list yet. Connect to the internet, then check again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re offline, so this is the list from %1. Installs and updates need the internet.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>usage: pallwick-cli list [--json]
       pallwick-cli status
       pallwick-cli install [--yes] SLUG...
       pallwick-cli update [--yes] (SLUG... | --all)
       pallwick-cli open SLUG
       pallwick-cli uninstall [--yes] SLUG
       pallwick-cli rollback [--yes] SLUG
       pallwick-cli hold SLUG | unhold SLUG
       pallwick-cli clear-previous
--yes answers every question with yes; without a terminal to ask on,
every question is answered no. --help tells more.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists, installs, updates, opens and uninstalls the maker&apos;s apps without a window.

Commands:
  list [--json]             every app of the list with its state
  status                    how many apps are installed and how many updates are ready
  install SLUG...           installs the apps
  update (SLUG... | --all)  updates the apps, or every app with an update ready
  open SLUG                 opens an installed app
  uninstall SLUG            moves an installed app to the Bin
  rollback SLUG             goes back to the version an update replaced
  hold SLUG                 keeps an app at its version: update --all leaves it out
  unhold SLUG               lets update --all update it again
  clear-previous            removes the earlier versions kept for going back

Exit status: 0 all done, 1 a job or action failed, 2 usage, 3 no list of apps,
130 interrupted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows this help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>list: prints the list as JSON.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answers every question with yes (without a terminal to ask on, every question is answered no).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update: every app with an update ready.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>list, status, install, update, open, uninstall, rollback, hold, unhold or clear-previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The apps, by their short names.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[SLUG...]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--json is for list only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--all is for update only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 takes no apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name at least one app to install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name the apps to update, or --all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 takes exactly one app</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConfirmationWindow</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConsoleConfirmer</name>
    <message>
        <source>Yes (--yes).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No: there is no terminal to ask on (--yes answers yes).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[y/N] </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Format</name>
    <message>
        <source>KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 %2</source>
        <extracomment>A number and a unit of bytes: &quot;18.4 MB&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <extracomment>An amount downloaded of the whole: &quot;12.3 MB of 45.6 MB&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InstallError</name>
    <message>
        <source>You&apos;re offline, so %1 didn&apos;t download. Connect to the internet and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 didn&apos;t finish downloading. Try again in a minute.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. Its download link isn&apos;t on %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%2 is out of space, so %1 wasn&apos;t installed. Free up some room and try again.</source>
        <extracomment>%2 is &quot;Your computer&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The %1 download wouldn&apos;t open, so it wasn&apos;t installed. Try again in a minute.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. The download didn&apos;t have %1 in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. The download had a different app in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. The download had more than one copy of it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. It had links pointing outside the app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. Its signature didn&apos;t hold up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. It was signed by someone other than Pallwick.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be copied into Applications. Check you can write to that folder, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something else called %1 is already in Applications, so it was left alone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 didn&apos;t quit, so it wasn&apos;t changed. Quit it yourself, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be copied into place. Try again in a minute.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be moved to the Bin. Drag it there from Applications instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 wouldn&apos;t open. Try opening it from Applications.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The earlier copy of %1 didn&apos;t pass its check, so it wasn&apos;t put back. The installed copy is unchanged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There&apos;s no earlier copy of %1 to go back to. The installed copy is unchanged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t be checked, so it wasn&apos;t installed. The download wasn&apos;t the one Pallwick published.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JobRow</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop and delete what&apos;s downloaded so far</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the one before it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opening the download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking it&apos;s the real %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for your OK to quit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Putting the version before back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Swapping in the new version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copying into Applications</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainMenus</name>
    <message>
        <source>About Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open at Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick Website</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MoreOptionsButton</name>
    <message>
        <source>More Options</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MoreOptionsMenu</name>
    <message>
        <source>Update Available…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PanelAppRow</name>
    <message>
        <source>Open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update is ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update ready</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PanelView</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 update</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n updates</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>1 update ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n updates ready</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Your apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Pallwick to get one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The list of apps hasn&apos;t loaded yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlatformWords</name>
    <message>
        <source>Linux</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your computer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Popover</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProgressPrinter</name>
    <message>
        <source>%1/s</source>
        <extracomment>A download&apos;s speed: &quot;2.1 MB/s&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Question</name>
    <message>
        <source>Its settings stay on %1, so they&apos;re still there if you install it again.</source>
        <extracomment>%1 is &quot;this computer&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit %1 and update?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit %1 and go back to %2?</source>
        <extracomment>%2 is the version it goes back to</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move %1 to the Bin?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is open. It quits, updates, then opens again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is open. It quits, goes back to version %2, then opens again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is open, so it quits first. %2</source>
        <extracomment>%2 is the sentence about the app&apos;s settings</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit and Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit and Go Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit and Move to Bin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Bin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QuickMenu</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RootView</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Getting the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No apps yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asking %1 what&apos;s on the shelf.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The list of apps shows up here once it&apos;s loaded.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>%1 installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needs %1 %2 or later. %4 has %1 %3.</source>
        <extracomment>%1 is the system&apos;s name, %2 the version needed, %3 the version here, %4 &quot;This computer&quot;</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1 installed. %2 needs %3 %4 or later.</source>
        <extracomment>%3 is the system&apos;s name, %4 the version it needs</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed. %1 needs %2 %3 or later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1 installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Held at %1, %2 is out</source>
        <extracomment>The user keeps the app at its version; %1 is that version, %2 the new one</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Held, %1 is out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2 is out</source>
        <extracomment>%1 is what is installed (&quot;1.2 installed&quot;), %2 the new version</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Coming soon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not ready to download yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready to install</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateAllBand</name>
    <message numerus="yes">
        <source>%n updates ready</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Update All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateError</name>
    <message>
        <source>You&apos;re offline, so Pallwick couldn&apos;t look for updates. Connect to the internet and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick couldn&apos;t reach its update server. Try again in a few minutes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server&apos;s list of versions isn&apos;t signed by the maker, so Pallwick ignored it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server sent a list of versions Pallwick can&apos;t read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new version&apos;s download link leads away from the update server, so Pallwick didn&apos;t download it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded update isn&apos;t the size the update server announced, so Pallwick didn&apos;t install it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded update isn&apos;t signed by the maker, so Pallwick didn&apos;t install it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new version of Pallwick didn&apos;t start, so the version you had is back in place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This copy of Pallwick isn&apos;t installed as an app, so it can&apos;t update itself. Install the new version from the maker&apos;s site.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdaterWindow</name>
    <message>
        <source>A new version of Pallwick is ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick couldn&apos;t update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick is up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick %1 is available. You have %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Pallwick %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking Pallwick %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing Pallwick %1. It reopens when it&apos;s done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have the newest version, %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What&apos;s new</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install and Relaunch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pallwick::AboutWindow</name>
    <message>
        <source>About Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pallwick::LibraryModel</name>
    <message>
        <source>Checking for apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No apps to show yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n installed</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing installed yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, all up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <extracomment>%1 is what is installed, %2 how many updates are ready</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 update ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n updates ready</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>pallwick::ProgressElement</name>
    <message>
        <source>Working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 percent</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pallwick::Session</name>
    <message>
        <source>no app called &quot;%1&quot; in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The earlier versions kept for going back are gone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is held, so it was left as it is: %2.</source>
        <extracomment>%1 is the app&apos;s name, %2 its status line (&quot;Held at 1.4, 2.0 is out&quot;)</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Everything is up to date.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t installed, so there is nothing to update.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already installed; an update is ready.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is up to date.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can&apos;t be installed: %2.</source>
        <extracomment>%2 is the app&apos;s status line</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The launcher&apos;s settings couldn&apos;t be changed, so %1 was left as it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is held at its version; update --all leaves it out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 updates with the others again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %3 is in %2.</source>
        <extracomment>%1 is the app&apos;s name, %2 the folder it is in, %3 its version</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is in %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was left as it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was stopped; nothing was changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can no longer be installed from the list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opened %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved %1 to the Bin.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was left in place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping once the question is answered (Ctrl-C again to quit now)…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping once %1 is in place (Ctrl-C again to quit now)…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pallwick::StatusItemController</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pallwick: 1 update ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Pallwick: %n updates ready</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Open %1</source>
        <extracomment>A menu item that opens an installed app; %1 is the app&apos;s name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open at Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pallwick::XEmbedTrayIcon</name>
    <message>
        <source>Pallwick</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
