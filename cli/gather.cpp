// Gathering the tool's inputs (files, standard input, the files of folders with -r, and
// on Windows the names wildcards match), the names of their outputs, and the
// --output-dir folders the run makes for them, and sweeps of what killed runs left.
#include <algorithm>
#include <cstring>

#include "host.h"
#include "jobs.h"
#include "named_files.h"
#include "quote.h"
#include "terminal.h"

namespace {

// Whether a name found in a folder is one to code: encoding leaves coded files alone,
// decoding and check take only them.
bool TakenFromFolder(const Tool& tool, const std::string& name) {
  return tool.request.encoding != HasCodedSuffix(name.c_str());
}

// What a folder holds, as the file table lists it.
struct FolderEntry {
  std::string name;
  FolderEntryKind kind;
};

void AddEntry(void* context, const char* name, FolderEntryKind kind) {
  static_cast<std::vector<FolderEntry>*>(context)->push_back(FolderEntry{name, kind});
}

// Adds the regular files in folder and its subfolders, in sorted order; symbolic links
// are not followed, and other entries are passed over. root is the folder that was
// given, which --output-dir mirrors.
void WalkFolder(Tool& tool, const std::string& folder, const std::string& below) {
  std::vector<FolderEntry> entries;
  const int error = FsListFolder(Files(), folder.c_str(), AddEntry, &entries);
  if (error != 0) {
    Say(tool, "cannot read the folder %s: %s", QuotedName(folder).c_str(),
        SystemText(error).c_str());
    Fail(tool, folder, ExitInput);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    const std::string path = NarrowPath(PathOf(folder) / PathOf(entry.name));
    const std::string relative =
        below.empty() ? entry.name : NarrowPath(PathOf(below) / PathOf(entry.name));
    if (entry.kind == EntryLink) {
      Tell(tool, "skipped %s: a symbolic link", path);
    } else if (entry.kind == EntryFolder) {
      WalkFolder(tool, path, relative);
    } else if (entry.kind != EntryRegular) {
      Tell(tool, "skipped %s: not a regular file", path);
    } else if (!TakenFromFolder(tool, entry.name)) {
      Tell(tool,
           tool.request.encoding ? "skipped %s: its name ends in _code"
                                 : "skipped %s: its name does not end in _code",
           path);
    } else {
      Job job = NewJob(path, false, ExitSuccess);
      job.below = relative;
      tool.jobs.push_back(job);
    }
  }
}

}  // namespace

void GatherInputs(Tool& tool) {
  // On Windows the program expands the wildcards in its inputs itself; a pattern that
  // matches nothing fails as an input would.
  std::vector<std::string> inputs;
  for (const std::string& input : tool.request.inputs) {
    std::vector<std::string> names;
    if (!ExpandWildcards(input, &names)) {
      inputs.push_back(input);
    } else if (names.empty()) {
      Say(tool, "no file matches %s", QuotedName(input).c_str());
      Fail(tool, input, ExitInput);
    } else {
      inputs.insert(inputs.end(), names.begin(), names.end());
    }
  }
  for (const std::string& input : inputs) {
    if (input == StandardStreamName) {
      tool.jobs.push_back(NewJob(input, true, ExitSuccess));
      continue;
    }
    if (!IsFolder(input.c_str())) {
      tool.jobs.push_back(NewJob(input, false, ExitSuccess));  // its run tells what is wrong
    } else if (!tool.request.recursive) {
      Say(tool, "%s is a folder; give -r to code the files in it", QuotedName(input).c_str());
      Fail(tool, input, ExitInput);
    } else if (!tool.request.outputPath.empty()) {
      Say(tool, "-o names one output file, so it takes no folder (%s); --output-dir takes "
                "a folder's outputs", QuotedName(input).c_str());
      tool.status = ExitUsage;
    } else {
      const std::size_t before = tool.jobs.size();
      WalkFolder(tool, input, std::string());
      if (tool.jobs.size() == before) {
        Tell(tool, "%s has no file to %s", input, tool.request.checking ? "check" : "code");
      }
    }
  }
}

// ---- the outputs' names and folders ----------------------------------------------

namespace {

// Whether an entry of this name exists (a file, a folder, a link that leads somewhere).
bool Exists(const std::string& path) {
  FileIdentity identity;
  return IdentifyPath(path.c_str(), &identity);
}

// Makes the folder that will hold an --output-dir output, and those above it that are
// missing, through the file table, each made durable in the folder that holds it before
// anything goes into it (else a power cut could lose the folder, and with it outputs
// whose inputs --rm removed). Called once the password is known, right before the job
// writes; each folder made is remembered, to be taken away again if nothing was put in it.
int MakeFolders(Tool& tool, const std::string& folder, std::string* failed) {
  std::vector<std::string> missing;
  for (std::filesystem::path at = PathOf(folder); !at.empty(); at = at.parent_path()) {
    if (Exists(NarrowPath(at))) break;
    missing.push_back(NarrowPath(at));
    if (at == at.parent_path() || !at.has_parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    const int error = FsMakeFolder(Files(), at->c_str());
    if (error != 0 && !FsIsAlreadyExists(Files(), error)) {
      *failed = *at;
      return error;
    }
    if (error == 0) tool.madeFolders.push_back(*at);
  }
  return 0;
}

}  // namespace

int MakeOutputFolders(Tool& tool, const Job& job, std::string* failed) {
  return MakeFolders(tool, NarrowPath(PathOf(job.output).parent_path()), failed);
}

// Takes away the folders this run made that stayed empty (a run stopped or failed
// before it wrote into them), the deepest first.
void RemoveEmptyMadeFolders(Tool& tool) {
  for (auto at = tool.madeFolders.rbegin(); at != tool.madeFolders.rend(); ++at) {
    FsRemoveFolder(Files(), at->c_str());  // fails where something is in it
  }
  tool.madeFolders.clear();
}

ExitCode ChooseOutputName(Tool& tool, Job* job) {
  const ToolRequest& request = tool.request;
  if (request.checking) return ExitSuccess;
  if (!request.outputPath.empty()) {
    job->output = request.outputPath;
  } else if (job->fromStream) {
    job->output = StandardStreamName;
  } else {
    // With --output-dir the name is made from the file's own name (or its path below
    // the folder -r was given), and put in that folder.
    const bool elsewhere = !request.outputDir.empty();
    const std::string input = !elsewhere        ? job->input
                              : job->below.empty() ? NarrowPath(PathOf(job->input).filename())
                                                   : job->below;
    // "_code" alone ends in the suffix too, but leaves no name: that is told below.
    if (!request.encoding && !HasCodedSuffix(input.c_str()) && input != CodedSuffix) {
      Say(tool, "%s does not end in %s, so the decoded name is not known; name the output "
                "with -o", QuotedName(input).c_str(), CodedSuffix);
      return ExitOutputName;
    }
    std::string name(input.size() + CodedSuffixLength + 1, '\0');
    const NameStatus status =
        MakeOutputName(input.c_str(), request.encoding, &name[0], name.size());
    name.resize(std::strlen(name.c_str()));
    if (status != NameOk || !NamesAFile(name.c_str())) {
      Say(tool, "%s leaves no file name once %s is taken off; name the output with -o",
          QuotedName(input).c_str(), CodedSuffix);
      return ExitOutputName;
    }
    job->output = name;
    if (elsewhere) {
      const std::filesystem::path output = PathOf(request.outputDir) / PathOf(name);
      job->output = NarrowPath(output);
      // The folders below --output-dir that mirror the given folder's tree, and the
      // folder itself, are made once the password is known, right before the job writes.
      job->folderLater = !Exists(NarrowPath(output.parent_path()));
    }
  }
  job->toStream = job->output == StandardStreamName;
  return ExitSuccess;
}

// Before the first output goes into a folder: takes away the hidden temporary outputs
// that a killed run left there (the one place a kill can leave one is between naming a
// complete output and moving it over the file it replaces), and says so.
void SweepFolder(Tool& tool, const Job& job, std::vector<std::string>* swept) {
  if (job.toStream || tool.request.checking) return;
  const std::filesystem::path output = PathOf(job.output);
  const std::string folder =
      output.has_parent_path() ? NarrowPath(output.parent_path()) : std::string(".");
  if (std::find(swept->begin(), swept->end(), folder) != swept->end()) return;
  swept->push_back(folder);
  std::vector<FolderEntry> entries;
  if (FsListFolder(Files(), folder.c_str(), AddEntry, &entries) != 0) return;
  for (const FolderEntry& entry : entries) {
    if (entry.kind != EntryRegular || !IsTemporaryOutputName(entry.name.c_str())) continue;
    const std::string path = output.has_parent_path()
                                 ? NarrowPath(PathOf(folder) / PathOf(entry.name))
                                 : entry.name;
    if (RemoveAbandonedOutput(path.c_str())) {
      Say(tool, "removed %s, which a run that was killed had left", QuotedName(path).c_str());
    }
  }
}
