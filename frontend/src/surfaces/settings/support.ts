// The support address the Get Help rows name (the back end's build setting has the same).
export const SUPPORT_ADDRESS = "support@quorbit.app";
