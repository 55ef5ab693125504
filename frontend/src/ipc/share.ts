// The share links' own commands, after a link was made: open it in the browser, or copy
// it again.
import { invoke } from "./bridge";

export interface ShareLinks {
  open(id: string): Promise<unknown>;
  copy(id: string): Promise<unknown>;
}

export const shareLinks: ShareLinks = {
  open: (id) => invoke("open_share_link", { id }),
  copy: (id) => invoke("copy_share_link", { id }),
};
