import { readPageToken } from "../shared/token_fetch";

// Read once when the code loads: the service puts it into the page.
export const settingsToken = readPageToken("__TALVOR_SETTINGS_TOKEN__");
export const settingsTokenHeader = "X-Talvor-Settings-Token";
