#pragma once
// The common tables folder of the installation, where the data files that every dossier
// shares live: the folder that the environment variable VORMAK_COMMON_TABLES names when it is
// set and not empty, else /var/lib/vormak/common/. The path always ends with a separator ("/"
// is added unless the value already ends with "/" or "\").
//
// `mustExist`: when true, the result is false if that folder does not exist (the path is set
// all the same). Without it the result is always true.
//
// Thread-safety: callable from any thread, as long as no thread changes the environment.

#include "platform/mfc/CString.h"

bool GetCommonTablesPath(CString& path, bool mustExist);
