/*
 * Turns the command-line mapping and device actions into calls on the mapping, registry and
 * driver-file code, with the session supplying the database, configuration, log and site folder.
 * Arguments arrive as UTF-8 and are converted to GBK before they reach that code, and GBK results
 * are converted back to UTF-8 for printing. Each action returns kActionDone or kActionFailed, and
 * the file writers can also return kActionWarned. Failures go to standard error through Failed,
 * and Guarded turns exceptions thrown inside an action into such failures. The Report overloads
 * turn the editor's, registry's and driver files' results into printed lines and a status.
 */
#include "gateway/one_shot_maps.h"

#include <cstdio>

#include "exchange/gbk.h"
#include "gateway/mapping/data_files.h"
#include "gateway/mapping/device_registry.h"
#include "gateway/mapping/driver_files.h"
#include "gateway/mapping/map_editor.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/mapping/map_views.h"

namespace gateway {
namespace {

using exchange::G;
using exchange::ToGbk;
using exchange::ToUtf8;

// The reason is taken as GBK and converted once here, so callers build messages with G and ToGbk
// and never pass UTF-8.
int Failed(const std::string& gbk_reason) {
  std::fprintf(stderr, "KelmarHand: %s\n", ToUtf8(gbk_reason).c_str());
  return kActionFailed;
}

// The match is exact and case-sensitive, so "gd" is rejected; every mapping action checks the
// group before it opens the database.
bool KnownGroup(const std::string& group) {
  for (const char* known : {"GD", "TC", "GT", "TB", "BR", "GR", "RE"})
    if (group == known) return true;
  return false;
}

// Prints the view's position and grid columns: a line of captions, then a line a row.
// Devices also show their id, which the change and delete actions take.
void PrintView(const ViewRows& view, bool with_id = false) {
  // The caption line and each row line are built so that their columns line up: 序号, then id when
  // asked for, then one column per grid column.
  std::string line = "序号";
  if (with_id) line += "\tid";
  for (const GridColumn& column : view.grid) line += std::string("\t") + column.caption;
  std::printf("%s\n", line.c_str());
  for (size_t row = 0; row < view.rows.size(); ++row) {
    // Each row starts with its XH value, which is the 序号 that --set-map-code matches against.
    line = ToUtf8(view.Value(row, "XH"));
    if (with_id) line += "\t" + ToUtf8(view.Value(row, "id"));
    for (const GridColumn& column : view.grid) line += "\t" + ToUtf8(view.Shown(row, column.field));
    std::printf("%s\n", line.c_str());
  }
}

// The results of the editor: what changed, and the items passed over with the reason.
int Report(const EditResult& result) {
  if (!result.ok) return Failed(result.message);
  std::printf("映射编码已更新: %d\n", result.changed);
  for (const std::string& item : result.passed_over)
    std::printf("未生成: %s\n", ToUtf8(item).c_str());
  return kActionDone;
}

int Report(const DeviceResult& result, const char* done) {
  if (!result.ok) return Failed(result.message);
  std::printf("%s\n", done);
  // Saved, but with something the user must act on.
  if (!result.warning.empty()) {
    // Flushing stdout first keeps the "saved" line ahead of the warning when both streams go to
    // one terminal. A warning still returns kActionDone.
    std::fflush(stdout);
    std::fprintf(stderr, "KelmarHand: %s\n", ToUtf8(result.warning).c_str());
  }
  return kActionDone;
}

// Runs an action whose database or settings errors end it with their message.
template <typename Body>
int Guarded(Body body) {
  // Only std::exception is caught; its what() text is treated as GBK like every other reason.
  try {
    return body();
  } catch (const std::exception& error) {
    return Failed(error.what());
  }
}

// Precondition: fields holds at least CODE, CHANNEL and PORT or FACTORY-NO. An empty id means a
// new device, and any other id changes that device.
int SaveDeviceAction(OneShotSession& session, DeviceKind kind, const std::string& id,
                     const Arguments& fields) {
  DeviceFields device;
  device.code = ToGbk(fields[0]);
  device.channel = ToGbk(fields[1]);
  (kind == DeviceKind::kBaseStation ? device.port : device.factory_no) = ToGbk(fields[2]);
  return Guarded(
      [&] { return Report(SaveDevice(session.db(), kind, ToGbk(id), device), "已保存"); });
}

}  // namespace

int RunSyncMaps(OneShotSession& session, const Arguments&) {
  try {
    MapSyncCounts counts = SyncAllMaps(session.db(), session.log());
    std::printf("%s: %s\n", kMapSyncDone, ToUtf8(MapSyncSummary(counts)).c_str());
    return kActionDone;
  } catch (const std::exception& error) {
    // The pass runs in one transaction: a pass that failed kept nothing.
    std::string reason = G("同步映射数据失败，未做任何修改：") + error.what();
    session.log().WriteLog(Logger::kNormal, reason);
    return Failed(reason);
  }
}

int RunListMaps(OneShotSession& session, const Arguments& arguments) {
  // The group is checked before Guarded opens the view, so an unknown group fails without touching
  // the database.
  if (!KnownGroup(arguments[0])) return Failed(G("未知的映射分组: ") + ToGbk(arguments[0]));
  return Guarded([&] {
    PrintView(OpenMapView(session.db(), arguments[0]));
    return kActionDone;
  });
}

int RunSetMapCode(OneShotSession& session, const Arguments& arguments) {
  const std::string& group = arguments[0];
  if (!KnownGroup(group)) return Failed(G("未知的映射分组: ") + ToGbk(group));
  return Guarded([&] {
    ViewRows view = OpenMapView(session.db(), group);
    if (view.rows.empty()) return Failed(NoItemMessage(group, EditAction::kChange));
    size_t row = 0;
    // The row is found by comparing the typed text with the row's XH as a string, so "3" finds 序号
    // 3 but "03" does not.
    for (; row < view.rows.size(); ++row)
      if (ToUtf8(view.Value(row, "XH")) == arguments[1]) break;
    if (row == view.rows.size()) return Failed(G("没有序号为") + ToGbk(arguments[1]) + G("的项目"));
    const std::string code = ToGbk(arguments[2]);
    int status = Report(ChangeMapCode(session.db(), group, MapItemOf(view, row, group), code));
    // The cut notice is printed only after the change succeeds and only when HandheldCutNotice
    // returns text for this handheld type, group and code.
    std::string notice = HandheldCutNotice(session.config().hand_type, group, code);
    if (status == kActionDone && !notice.empty()) std::printf("%s\n", ToUtf8(notice).c_str());
    return status;
  });
}

int RunGenerateMapCodes(OneShotSession& session, const Arguments& arguments) {
  const std::string& group = arguments[0];
  if (!KnownGroup(group)) return Failed(G("未知的映射分组: ") + ToGbk(group));
  const std::string& source = arguments[1];
  CodeSource code_source;
  if (source == "pos")
    code_source = CodeSource::kPosCode;
  else if (source == "sku")
    code_source = CodeSource::kSkuCode;
  else if (source == "number")
    code_source = CodeSource::kNumbered;
  else
    return Failed(G("编码来源应为 pos、sku 或 number: ") + ToGbk(source));
  // AFTER/BEFORE and PREFIX/START are both optional and default to empty strings.
  std::string first = arguments.size() > 2 ? ToGbk(arguments[2]) : "";
  std::string second = arguments.size() > 3 ? ToGbk(arguments[3]) : "";
  return Guarded([&] {
    // For number, the two values move to the prefix and start slots. For example, "number A 100"
    // calls GenerateMapCodes with "", "", "A", "100", while "pos 1 5" calls it with "1", "5", "",
    // "".
    if (code_source == CodeSource::kNumbered)
      return Report(GenerateMapCodes(session.db(), group, code_source, "", "", first, second));
    return Report(GenerateMapCodes(session.db(), group, code_source, first, second, "", ""));
  });
}

int RunClearMapCodes(OneShotSession& session, const Arguments& arguments) {
  const std::string& group = arguments[0];
  if (!KnownGroup(group)) return Failed(G("未知的映射分组: ") + ToGbk(group));
  const std::string& basis = arguments[1];
  // The argument count must match the basis exactly: "all" takes no bounds, so "all x" falls
  // through to the usage failure.
  if (basis == "all" && arguments.size() == 2)
    return Guarded(
        [&] { return Report(ClearMapCodes(session.db(), group, ClearBasis::kAll, "", "")); });
  // The FROM and TO bounds go through unchanged; how they are compared is left to ClearMapCodes.
  if ((basis == "codes" || basis == "pos-codes") && arguments.size() == 4) {
    ClearBasis clear = basis == "codes" ? ClearBasis::kMapCodes : ClearBasis::kPosCodes;
    return Guarded([&] {
      return Report(
          ClearMapCodes(session.db(), group, clear, ToGbk(arguments[2]), ToGbk(arguments[3])));
    });
  }
  return Failed(G("清空方式应为 all、codes FROM TO 或 pos-codes FROM TO"));
}

int RunListDevices(OneShotSession& session, const Arguments&) {
  return Guarded([&] {
    std::printf("基站\n");
    // The base stations are listed before the handhelds, each table with its id column, so the ids
    // can be copied into --change-* or --delete-device.
    PrintView(OpenHandJZ(session.db(), session.config()), true);
    std::printf("\n手持机\n");
    PrintView(OpenHand(session.db(), session.config()), true);
    return kActionDone;
  });
}

int RunAddStation(OneShotSession& session, const Arguments& arguments) {
  return SaveDeviceAction(session, DeviceKind::kBaseStation, "", arguments);
}

int RunAddHandheld(OneShotSession& session, const Arguments& arguments) {
  return SaveDeviceAction(session, DeviceKind::kHandheld, "", arguments);
}

int RunChangeStation(OneShotSession& session, const Arguments& arguments) {
  // The first argument is the device id, and the rest are the same three fields that --add-station
  // and --add-handheld take.
  return SaveDeviceAction(session, DeviceKind::kBaseStation, arguments[0],
                          Arguments(arguments.begin() + 1, arguments.end()));
}

int RunChangeHandheld(OneShotSession& session, const Arguments& arguments) {
  return SaveDeviceAction(session, DeviceKind::kHandheld, arguments[0],
                          Arguments(arguments.begin() + 1, arguments.end()));
}

int RunDeleteDevice(OneShotSession& session, const Arguments& arguments) {
  // The id is the one --list-devices shows. Stations and handhelds share this single delete
  // action.
  return Guarded([&] { return Report(DeleteDevice(session.db(), ToGbk(arguments[0])), "已删除"); });
}

// What a run of the driver's files printed last: its failure, or its warnings and the
// status that tells a script the files need attention.
int Report(const DriverFilesResult& result) {
  if (!result.ok) return Failed(result.error);
  std::fflush(stdout);  // the files' lines come before the warnings about them
  for (const std::string& warning : result.warnings)
    std::fprintf(stderr, "KelmarHand: 警告：%s\n", ToUtf8(warning).c_str());
  // Any warning at all turns a successful run into kActionWarned, so a script can tell that the
  // written files need attention.
  return result.warnings.empty() ? kActionDone : kActionWarned;
}

int RunWriteDeviceFiles(OneShotSession& session, const Arguments&) {
  return Guarded([&] {
    DriverFilesResult result =
        WriteSiteDeviceFiles(session.db(), session.config(), session.identity().site_folder,
                             session.log(), StationlessDeviceFiles::kWarn);
    // The confirmation is printed only when the device files were actually written; the result's
    // warnings still follow through Report.
    if (result.device_files_written) std::printf("%s\n", kDeviceFilesWritten);
    return Report(result);
  });
}

int RunWriteFiles(OneShotSession& session, const Arguments& arguments) {
  return Guarded([&] {
    std::vector<std::string> categories;
    // Category names are passed on as GBK, in the order typed; with none named, the list is empty.
    for (const std::string& name : arguments) categories.push_back(ToGbk(name));
    DriverFilesResult result =
        WriteDeviceAndDataFiles(session.db(), session.config(), session.identity().site_folder,
                                categories, session.log(), StationlessDeviceFiles::kWarn);
    if (result.device_files_written) std::printf("%s\n", kDeviceFilesWritten);
    // Each data file written is printed as its path, a tab and its record count, before any
    // warnings appear on standard error.
    for (const HandDataFileCount& written : result.data.written)
      std::printf("%s\t%zu\n", written.path.c_str(), written.records);
    return Report(result);
  });
}

}  // namespace gateway
