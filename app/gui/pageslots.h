// The page classes of the main window's four slots.
//
// A slot whose page does not exist yet holds an empty white page of the pages' size. To put a
// page into its slot, replace the slot's line below by the #include of the page's header; that
// header defines vc::CFileListPage or vc::CWatchFolderPage, derived from CPage (page.h).
#pragma once

#include "aboutpage.h"
#include "optionspage.h"
#include "page.h"

// Slot 1, template 173.
#include "filelistpage.h"
// Slot 2, template 189.
#include "watchfolderpage.h"
