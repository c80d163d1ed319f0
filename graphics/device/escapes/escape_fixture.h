// A device context for the escape fuzzers and the image benchmark: a Pdev with no
// model or settings binding (item reads answer their defaults), inside a document and
// a page, whose command layer writes into a memory sink or a file.
#pragma once

#include <memory>

#include "device/escapes/driver_escapes.h"
#include "device/jobs/job_flow.h"
#include "device/korva/command_layer.h"
#include "device/output/output_stream.h"
#include "settings/jobticket/fax_send_list.h"

namespace kelv::graphics::fixture {

class EscapeDevice {
  public:
    // Output into `sink`, or into the file at `path` when it is given.
    explicit EscapeDevice(device::MemorySink* sink, const char16_t* path = nullptr) {
        pdev_ = std::make_unique<Pdev>();
        printer_data_ = std::make_unique<PrinterData>();
        Pdev* p = pdev_.get();
        p->tag = p->tail_tag = kPdevTag;
        p->printer_data = printer_data_.get();
        printer_data_->record_size = static_cast<WORD>(settings::kPrinterDataBytes);
        printer_data_->version = settings::kDriverVersionWord;
        printer_data_->signature = settings::kDriverSignatureWord;
        p->devmode.dm.dmSize = static_cast<WORD>(settings::kPublicDevmodeBytes);
        p->devmode.dm.dmDriverExtra = static_cast<WORD>(settings::kDriverDevmodeBytes - settings::kPublicDevmodeBytes);
        p->devmode.priv.version = p->devmode.extension.version = settings::kDriverVersionWord;
        p->devmode.priv.signature = settings::kDriverSignatureWord;
        p->app_escape.pdl_version = kPdlFloor;
        p->doc_page.document_open = p->doc_page.page_open = p->doc_page.header_sent = 1;
        p->doc_page.content_begun = 1;
        p->geometry.resolution_x = p->geometry.resolution_y = 600;
        stream_ = device::CreateOutputStream(nullptr);
        uint32_t before = 0;
        ok_ = stream_ != nullptr && (path != nullptr ? device::OpenOutputFile(stream_, path, &before, 1) == 0
                                                     : device::OpenOnMemorySink(stream_, sink) == 0);
        p->command_layer = device::CreateCommandLayer({stream_, kPdlFloor, 0, 0});
        ok_ = ok_ && p->command_layer != nullptr;
        path_open_ = ok_ && path != nullptr;
    }
    ~EscapeDevice() {
        Pdev* p = pdev_.get();
        FreeEscapeState(p);
        FreeJobHeaders(p);
        if (p->fax_data != nullptr) (void)settings::FreeFaxSendListBlock(static_cast<BYTE*>(p->fax_data));
        device::DestroyCommandLayer(static_cast<device::CommandLayer*>(p->command_layer));
        if (path_open_) {
            uint32_t size = 0;
            (void)device::CloseOutputFile(stream_, &size);
        }
        device::DestroyOutputStream(stream_);
    }
    EscapeDevice(const EscapeDevice&) = delete;
    EscapeDevice& operator=(const EscapeDevice&) = delete;

    bool ok() const { return ok_; }
    Pdev* pdev() { return pdev_.get(); }
    device::OutputStream* stream() { return stream_; }
    // Ends the page's image and pushes the buffered bytes out.
    int Finish() {
        int result = PadAbandonedAppImage(pdev_.get());
        result |= device::FlushOutput(stream_);
        return result;
    }

  private:
    std::unique_ptr<Pdev> pdev_;
    std::unique_ptr<PrinterData> printer_data_;
    device::OutputStream* stream_ = nullptr;
    bool ok_ = false;
    bool path_open_ = false;
};

}  // namespace kelv::graphics::fixture
