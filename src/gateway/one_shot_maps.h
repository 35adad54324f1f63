// The mapping and device actions of the command line: synchronise, list, change, generate
// and clear mapping codes; list, add, change and delete base stations and handhelds and
// write the device files. Arguments are UTF-8 as typed; output is UTF-8.
#pragma once

#include <string>
#include <vector>

#include "gateway/one_shot.h"

namespace gateway {

using Arguments = std::vector<std::string>;

// --sync-maps: one synchronisation pass; prints what it added per group.
int RunSyncMaps(OneShotSession& session, const Arguments& arguments);
// --list-maps GROUP: the group's mapping view (GD TC GT TB BR GR RE), one row a line, the
// columns separated by tabs under a line of captions.
int RunListMaps(OneShotSession& session, const Arguments& arguments);
// --set-map-code GROUP ROW CODE: gives the item in row ROW (the 序号 of --list-maps) the
// code CODE; an empty CODE clears it.
int RunSetMapCode(OneShotSession& session, const Arguments& arguments);
// --generate-map-codes GROUP SOURCE [AFTER BEFORE | PREFIX START]: codes for the items of
// the group that have none; SOURCE pos (the POS code, cut after AFTER and before BEFORE),
// sku (the SKU code, cut alike) or number (PREFIX and a running number from START).
int RunGenerateMapCodes(OneShotSession& session, const Arguments& arguments);
// --clear-map-codes GROUP all | codes FROM TO | pos-codes FROM TO.
int RunClearMapCodes(OneShotSession& session, const Arguments& arguments);

// --list-devices: the base stations and handhelds on the site's channels.
int RunListDevices(OneShotSession& session, const Arguments& arguments);
// --add-station CODE CHANNEL PORT, --add-handheld CODE CHANNEL FACTORY-NO.
int RunAddStation(OneShotSession& session, const Arguments& arguments);
int RunAddHandheld(OneShotSession& session, const Arguments& arguments);
// --change-station ID CODE CHANNEL PORT, --change-handheld ID CODE CHANNEL FACTORY-NO (ID as
// --list-devices shows it).
int RunChangeStation(OneShotSession& session, const Arguments& arguments);
int RunChangeHandheld(OneShotSession& session, const Arguments& arguments);
// --delete-device ID.
int RunDeleteDevice(OneShotSession& session, const Arguments& arguments);
// --write-device-files: TXT/基站.TXT and TXT/点菜机.TXT from the registry; files
// without a base station of the site are written with a warning (kActionWarned).
int RunWriteDeviceFiles(OneShotSession& session, const Arguments& arguments);
// --write-files [CATEGORY...]: the device files, then the eight handheld data files (the
// dishes of the named categories only, when any are named); prints each file and its
// record count. Warnings (codes that items share, no base station, too many records) go to
// standard error and end the action with kActionWarned; the files are written all the same.
int RunWriteFiles(OneShotSession& session, const Arguments& arguments);

}  // namespace gateway
