// Unit commdata: start-up and finalisation of the suite's shared environment.
//
// InitCommData runs the environment start-up before any form exists: it creates the
// global data objects, gives the settings their defaults, tests the home directory, reads
// the branding, chooses the language, settles the directories (asking the user through
// the folder question of the presenter where one cannot be used), and loads the LIBS line
// descriptors, the palette list, the marked-data colours, the error log and the
// emission-line database. The launch decision of unit mainfrm runs after it, and
// DoneCommData runs last and frees everything in reverse order.
#pragma once

#include <string>

namespace velt {

class TMat4D;
class T2DArrayStack;
class TSpecCollection;
class TMetaData;
class TParticles;
class TSpdcSet;
class TDataTable;
class TSpdc;
class TCustGUIProps;
class TSLine;
class TLibsDB;

// True when the registry value "AlwaysUse32Bit" asks for the 32-bit main executable;
// false until the launch decision reads it.
extern bool AlwaysUse32Bit;

// The global objects of the suite, in the order of their creation; nullptr outside the
// time between InitCommData and DoneCommData. (LastFiles, ColorMapList and ErrorLog are
// in commdata_env.h and commdata_logs.h, the translation engine in commdata_lang.h.)
extern TMat4D* DataCube;
extern T2DArrayStack* ArrayStack;
extern TSpecCollection* SpecColl;
extern TMetaData* MetaData;
extern TParticles* Particles;
extern TSpdcSet* SpdcSet;
extern TDataTable* DataTable;
extern TSpdc* Spdc;
extern TCustGUIProps* CustGUIProps;
extern TSLine* SLine;
extern TLibsDB* LibsDB;

// The directory of the running executable with its trailing separator. argv0 is the
// program's path from its command line, used only when the system cannot tell the
// executable's own path.
std::string ExecutableDir(const char* argv0);

// True when a file can be created in dir, written, flushed, closed and deleted (the
// write test of the home and working directories, with the file "$$$.$$$").
bool DirectoryWriteTest(const std::string& dir);

// The environment start-up in the program's home (HomeDirFor the executable's directory:
// the directory itself, or the user's home of an installed suite). False when the program must end
// without showing its window (a broken branding, a directory the user did not replace).
bool InitCommData(const char* argv0);
// The same start-up for a given home directory (InitCommData passes the executable's).
bool RunStartupSequence(const std::string& homeDir);
// Frees what InitCommData created, in reverse order.
void DoneCommData();

}  // namespace velt
